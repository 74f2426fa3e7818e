import { describe, expect, it, vi } from "vitest";
import { message, chat } from "../../core/testing/records";
import { PENDING_SEQ } from "../../core/cache";
import { buildListRows, hideDeliveredPending } from "./listRows";
import { distanceToEnd, scrollBehaviourFor, shouldKeepInSight } from "./keepInSight";
import { messageActionsFor } from "./messageActions";
import { splitLinks } from "./linkify";
import { freshTypingEntries, typingText } from "./typing";
import { membersText } from "./memberCount";
import { switchLanguage } from "../../core/i18n";
import { TypingSignal } from "./composer/typingSignal";

const at = (iso: string) => new Date(iso).toISOString();

describe("list rows", () => {
  it("parts days by the local calendar and shows the author where the sender or the day changes", () => {
    const messages = [
      message("m1", 1, { senderId: "a", createdAt: at("2025-12-31T21:00:00") }),
      message("m2", 2, { senderId: "a", createdAt: at("2025-12-31T23:59:00") }),
      message("m3", 3, { senderId: "a", createdAt: at("2026-01-01T00:01:00") }),
      message("m4", 4, { senderId: "b", createdAt: at("2026-01-01T00:02:00") }),
      message("m5", 5, { senderId: "b", createdAt: at("2026-01-01T09:00:00") }),
    ];
    const rows = buildListRows(messages, (t) => new Date(t).toDateString());
    expect(rows.map((row) => (row.kind === "day" ? "day" : `${row.message.id}${row.showAuthor ? "+" : ""}`))).toEqual([
      "day", "m1+", "m2", "day", "m3+", "m4+", "m5",
    ]);
  });

  it("hides a pending copy once the stored message with its client id is in the list", () => {
    const stored = message("m1", 1, { clientId: "c1" });
    const pending = message("pending-c1", 2, { clientId: "c1", seq: PENDING_SEQ });
    const other = message("pending-c2", 3, { clientId: "c2", seq: PENDING_SEQ });
    expect(hideDeliveredPending([pending, other, stored]).map((m) => m.id)).toEqual(["pending-c2", "m1"]);
    const untouched = [pending, other];
    expect(hideDeliveredPending(untouched)).toBe(untouched);
  });
});

describe("keeping the newest message in sight", () => {
  it.each([
    { distance: 319, mine: false, scroll: true },
    { distance: 320, mine: false, scroll: false },
    { distance: 5000, mine: true, scroll: true },
    { distance: 0, mine: false, scroll: true },
  ])("$distance px below, mine $mine → scroll $scroll", ({ distance, mine, scroll }) => {
    expect(shouldKeepInSight(distance, mine)).toBe(scroll);
  });

  it("measures what lies below the visible area and jumps instantly past 30 messages", () => {
    expect(distanceToEnd({ scrollHeight: 2000, scrollTop: 1200, clientHeight: 600 })).toBe(200);
    expect([scrollBehaviourFor(30), scrollBehaviourFor(31)]).toEqual(["smooth", "instant"]);
  });
});

describe("message actions menu", () => {
  const direct = chat("c1");
  const memberOfGroup = chat("g1", { type: "group", myRole: "member" });
  const adminOfGroup = chat("g1", { type: "group", myRole: "admin" });
  const voice = { type: "voice", text: null };
  it.each([
    { name: "own text in a direct chat", extra: {}, mine: true, on: direct, items: ["reply", "copy", "forward", "pin", "edit", "delete"] },
    { name: "foreign text, group member", extra: {}, mine: false, on: memberOfGroup, items: ["reply", "copy", "forward"] },
    { name: "foreign text, group admin", extra: {}, mine: false, on: adminOfGroup, items: ["reply", "copy", "forward", "pin", "delete"] },
    { name: "own voice message", extra: voice, mine: true, on: direct, items: ["reply", "copy", "pin", "delete"] },
    { name: "own deleted message", extra: { deletedAt: at("2026-01-01T10:00:00"), text: null }, mine: true, on: direct, items: ["reply", "copy"] },
    { name: "own text in a group as member", extra: {}, mine: true, on: memberOfGroup, items: ["reply", "copy", "forward", "edit", "delete"] },
  ])("$name", ({ extra, mine, on, items }) => {
    expect(messageActionsFor(message("m1", 1, extra), mine, on)).toEqual(items);
  });
});

describe("links in message text", () => {
  it.each([
    ["see https://example.com/a?b=1, ok", ["see ", "[https://example.com/a?b=1]", ", ok"]],
    ["(http://x.ru/путь).", ["(", "[http://x.ru/путь]", ")."]],
    ["javascript:alert(1) ftp://host <b>x</b>", ["javascript:alert(1) ftp://host <b>x</b>"]],
  ])("%s", (text, pieces) => {
    expect(splitLinks(text).map((p) => (p.kind === "link" ? `[${p.href}]` : p.text))).toEqual(pieces);
  });
});

describe("typing", () => {
  it("keeps entries younger than 4500 ms and names them in list order", () => {
    const entries = [
      { userId: "a", displayName: "Анна", at: 1000 },
      { userId: "b", displayName: "Борис", at: 2000 },
    ];
    expect(freshTypingEntries(entries, 5499).map((e) => e.userId)).toEqual(["a", "b"]);
    expect(freshTypingEntries(entries, 5500).map((e) => e.userId)).toEqual(["b"]);
    expect(typingText(entries)).toBe("Анна, Борис печатает…");
  });

  it("keeps the Russian verb and word whatever the number; the English follows it", async () => {
    const anna = { userId: "a", displayName: "Anna", at: 0 };
    const boris = { userId: "b", displayName: "Boris", at: 0 };
    expect([typingText([anna]), membersText(1), membersText(21)]).toEqual(["Anna печатает…", "1 участников", "21 участников"]);
    await switchLanguage("en");
    expect([typingText([anna]), typingText([anna, boris])]).toEqual(["Anna is typing…", "Anna, Boris are typing…"]);
    expect([membersText(1), membersText(2), membersText(1000)]).toEqual(["1 member", "2 members", "1000 members"]);
  });

  it("signals true at most every 1500 ms while keys come every 100 ms, and false 2500 ms after the last", () => {
    vi.useFakeTimers({ now: 0 });
    const signals: string[] = [];
    const signal = new TypingSignal((chatId, on) => signals.push(`${Date.now()} ${chatId} ${on}`));
    for (let t = 0; t <= 4900; t += 100) {
      vi.setSystemTime(t);
      signal.keystroke("c1");
    }
    vi.advanceTimersByTime(2499);
    expect(signals).toEqual(["0 c1 true", "1600 c1 true", "3200 c1 true", "4800 c1 true"]);
    vi.advanceTimersByTime(1);
    expect(signals.at(-1)).toBe("7400 c1 false");
    // After a false the next key signals at once.
    signal.keystroke("c1");
    expect(signals.at(-1)).toBe("7400 c1 true");
    signal.stop();
    expect(signals.at(-1)).toBe("7400 c1 false");
    vi.useRealTimers();
  });
});
