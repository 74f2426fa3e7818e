import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  avatarGradientFor, avatarPalette, formatClockTime, formatCount, formatDayLabel, formatDuration,
  formatFileSize, formatLastSeen, formatListTime, formatPresence, initialsOf, truncateText,
} from "./format";
import { switchLanguage } from "../../core/i18n";

// "Now" is Wednesday 12 March 2025, 14:30 local time; timestamps are built in local time too.
const NOW = new Date(2025, 2, 12, 14, 30, 0);
const local = (month: number, day: number, h = 12, m = 0, year = 2025) => new Date(year, month - 1, day, h, m).toISOString();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe("times and dates", () => {
  it("writes clock times with two-digit hours and minutes", () => {
    expect(formatClockTime(local(3, 1, 9, 7))).toBe("09:07");
    expect(formatClockTime(local(3, 1, 0, 5))).toBe("00:05");
  });

  it.each([
    ["today 00:00", local(3, 12, 0, 0), "00:00"],
    ["yesterday 23:59", local(3, 11, 23, 59), "вчера"],
    ["two days ago", local(3, 10, 10, 0), "пн"],
    ["6 days 23 hours ago: same weekday as today", new Date(NOW.getTime() - 6 * 86_400_000 - 23 * 3_600_000).toISOString(), "ср"],
    ["exactly seven days ago", local(3, 5, 14, 30), "5 мар"],
    ["May uses the genitive", local(5, 1, 9, 0, 2024), "1 мая"],
  ])("formatListTime: %s", (_name, ts, expected) => {
    expect(formatListTime(ts)).toBe(expected);
  });

  it.each([
    [local(3, 12, 0, 1), "Сегодня"],
    [local(3, 11, 8, 0), "Вчера"],
    [local(3, 5), "5 марта"],
    [local(3, 5, 12, 0, 2024), "5 марта 2024 г."],
  ])("formatDayLabel(%s) = %s", (ts, expected) => {
    expect(formatDayLabel(ts)).toBe(expected);
  });

  it.each([
    [undefined, "был(а) недавно"],
    [null, "был(а) недавно"],
    [NOW.getTime() + 5000, "был(а) только что"],
    [NOW.getTime() - 59_999, "был(а) только что"],
    [NOW.getTime() - 60_000, "был(а) 1 мин назад"],
    [NOW.getTime() - 3_599_999, "был(а) 59 мин назад"],
    [NOW.getTime() - 3_600_000, "был(а) в 13:30"],
    [local(3, 11, 22, 0), "был(а) 11 мар"],
  ])("formatLastSeen(%s) = %s", (ms, expected) => {
    expect(formatLastSeen(ms === undefined || ms === null ? ms : new Date(ms).toISOString())).toBe(expected);
  });

  it("formatPresence picks online, hidden or the last-seen text", () => {
    expect(formatPresence("online", null)).toBe("в сети");
    expect(formatPresence("hidden", local(3, 1))).toBe("скрыто настройками");
    expect(formatPresence("offline", null)).toBe("был(а) недавно");
  });
});

describe("numbers", () => {
  it.each([
    [1023, "1023 Б"], [1024, "1 КБ"], [1536, "2 КБ"], [2560, "3 КБ"], [1_048_575, "1024 КБ"],
    [1_048_576, "1.0 МБ"], [1_310_720, "1.3 МБ"], [1_073_741_824, "1.00 ГБ"],
  ])("formatFileSize(%i) = %s", (n, expected) => {
    expect(formatFileSize(n)).toBe(expected);
  });

  it.each([[0, "0:00"], [59.5, "1:00"], [-3, "0:00"], [75, "1:15"], [3600, "60:00"]])(
    "formatDuration(%s) = %s", (s, expected) => {
      expect(formatDuration(s)).toBe(expected);
    });

  it("formatCount caps at 99+", () => {
    expect([0, 99, 100].map(formatCount)).toEqual(["0", "99", "99+"]);
  });
});

describe("names and previews", () => {
  it.each([["   ", "?"], ["abc", "AB"], ["a b c", "AB"], ["  иван   петров ", "ИП"], ["ß", "SS"]])(
    "initialsOf(%j) = %s", (name, expected) => {
      expect(initialsOf(name)).toBe(expected);
    });

  it("hashes the name over UTF-16 units into the palette", () => {
    expect(avatarGradientFor("abc")).toBe(avatarPalette[0]); // h = 642
    expect(avatarGradientFor("")).toBe(avatarPalette[0]);
    expect(avatarGradientFor("b")).toBe(avatarPalette[98 % 6]);
    expect(avatarGradientFor(" b")).toBe(avatarPalette[3]); // no trimming: (32·31 + 98) mod 997 = 93
  });

  it("truncateText collapses blanks and cuts to exactly the limit", () => {
    expect(truncateText("a\n  b")).toBe("a b");
    expect(truncateText(null)).toBe("");
    const long = "x".repeat(65);
    expect(truncateText(long)).toBe(`${"x".repeat(63)}…`);
    expect(truncateText("x".repeat(64))).toBe("x".repeat(64));
    expect(truncateText("abcdef", 4)).toBe("abc…");
  });
});

describe("in English", () => {
  beforeEach(() => switchLanguage("en"));

  it.each<[string, () => string, string]>([
    ["a clock time", () => formatClockTime(local(3, 1, 9, 7)), "9:07 AM"],
    ["yesterday in the list", () => formatListTime(local(3, 11, 23, 59)), "yesterday"],
    ["a weekday in the list", () => formatListTime(local(3, 10, 10, 0)), "Mon"],
    ["an older day in the list", () => formatListTime(local(3, 5, 14, 30)), "Mar 5"],
    ["today's label", () => formatDayLabel(local(3, 12, 0, 1)), "Today"],
    ["a day label", () => formatDayLabel(local(3, 5)), "March 5"],
    ["a day label of another year", () => formatDayLabel(local(3, 5, 12, 0, 2024)), "March 5, 2024"],
    ["last seen minutes ago", () => formatLastSeen(new Date(NOW.getTime() - 60_000).toISOString()), "last seen 1 minute ago"],
    ["last seen many minutes ago", () => formatLastSeen(new Date(NOW.getTime() - 59 * 60_000).toISOString()), "last seen 59 minutes ago"],
    ["last seen today", () => formatLastSeen(new Date(NOW.getTime() - 3_600_000).toISOString()), "last seen at 1:30 PM"],
    ["last seen another day", () => formatLastSeen(local(3, 11, 22, 0)), "last seen Mar 11"],
    ["presence", () => formatPresence("online", null), "online"],
    ["a size in bytes", () => formatFileSize(1023), "1023 B"],
    ["a size in megabytes", () => formatFileSize(1_310_720), "1.3 MB"],
  ])("%s", (_name, format, expected) => {
    // Intl may put a narrow no-break space before AM/PM.
    expect(format().replace(/\u202f/g, " ")).toBe(expected);
  });
});
