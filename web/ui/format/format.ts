// Pure helpers that turn domain values into the short texts and colours the screens show, in the
// interface's active language. The Russian forms are the product's own and written out here; other
// languages take theirs from Intl. Every calendar decision uses the machine's local time zone.
import { t } from "@lingui/core/macro";
import { activeLanguage } from "../../core/i18n";

// The Russian month and weekday forms, as the product writes them (Intl's differ: "мар.").
// i18n-exempt: the Russian calendar words, used only while the interface is Russian
export const monthAbbreviations = [
  "янв", "фев", "мар", "апр", "мая", "июн", "июл", "авг", "сен", "окт", "ноя", "дек",
] as const;

// i18n-exempt
const monthGenitive = [
  "января", "февраля", "марта", "апреля", "мая", "июня",
  "июля", "августа", "сентября", "октября", "ноября", "декабря",
] as const;

/** Monday first, as the Russian week runs. */
const weekdayShort = ["пн", "вт", "ср", "чт", "пт", "сб", "вс"] as const; // i18n-exempt

const russian = () => activeLanguage() === "ru";

const intlFormats = new Map<string, Intl.DateTimeFormat>();
/** A date in the active language, for the languages that take their forms from Intl. */
function intlDate(date: Date, options: Intl.DateTimeFormatOptions): string {
  const key = `${activeLanguage()}${JSON.stringify(options)}`;
  let format = intlFormats.get(key);
  if (!format) intlFormats.set(key, (format = new Intl.DateTimeFormat(activeLanguage(), options)));
  return format.format(date);
}

/** "5 мар", "Mar 5". */
function shortDay(d: Date): string {
  return russian() ? `${d.getDate()} ${monthAbbreviations[d.getMonth()]}` : intlDate(d, { day: "numeric", month: "short" });
}

export interface AvatarGradient {
  from: string;
  to: string;
}

export const avatarPalette: readonly AvatarGradient[] = [
  { from: "#2F7DFF", to: "#7C5CFF" },
  { from: "#12B981", to: "#2F7DFF" },
  { from: "#FF7A59", to: "#FF3D71" },
  { from: "#F59E0B", to: "#FF5A5F" },
  { from: "#06B6D4", to: "#3B82F6" },
  { from: "#A855F7", to: "#EC4899" },
];

type Instant = string | number | Date;

const toDate = (value: Instant): Date => (value instanceof Date ? value : new Date(value));
const pad2 = (n: number): string => String(n).padStart(2, "0");

/** "09:07" in Russian; the language's own clock elsewhere ("9:07 AM"). */
export function formatClockTime(timestamp: Instant): string {
  const d = toDate(timestamp);
  if (!russian()) return intlDate(d, { hour: "numeric", minute: "2-digit" });
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function isSameDay(a: Instant, b: Instant): boolean {
  const x = toDate(a);
  const y = toDate(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** Same clock time one calendar day earlier (not 24 h earlier, which differs across a DST change). */
function dayBefore(now: Date): Date {
  const d = new Date(now.getTime());
  d.setDate(d.getDate() - 1);
  return d;
}

const SEVEN_DAYS_MS = 604_800_000;

export function formatListTime(timestamp: Instant): string {
  const d = toDate(timestamp);
  const now = new Date();
  if (isSameDay(d, now)) return formatClockTime(d);
  if (isSameDay(d, dayBefore(now))) return t`вчера`;
  if (now.getTime() - d.getTime() < SEVEN_DAYS_MS) {
    return russian() ? weekdayShort[(d.getDay() + 6) % 7]! : intlDate(d, { weekday: "short" });
  }
  return shortDay(d);
}

export function formatDayLabel(timestamp: Instant): string {
  const d = toDate(timestamp);
  const now = new Date();
  if (isSameDay(d, now)) return t`Сегодня`;
  if (isSameDay(d, dayBefore(now))) return t`Вчера`;
  const thisYear = d.getFullYear() === now.getFullYear();
  if (!russian()) return intlDate(d, thisYear ? { day: "numeric", month: "long" } : { day: "numeric", month: "long", year: "numeric" });
  const base = `${d.getDate()} ${monthGenitive[d.getMonth()]}`;
  return thisYear ? base : `${base} ${d.getFullYear()} г.`; // i18n-exempt
}

export function formatLastSeen(timestamp?: Instant | null): string {
  if (timestamp === undefined || timestamp === null || timestamp === "") return t`был(а) недавно`;
  const d = toDate(timestamp);
  const now = new Date();
  const ago = now.getTime() - d.getTime();
  if (ago < 60_000) return t`был(а) только что`;
  if (ago < 3_600_000) {
    const minutes = Math.floor(ago / 60_000);
    if (russian()) return t`был(а) ${minutes} мин назад`;
    const relative = new Intl.RelativeTimeFormat(activeLanguage(), { numeric: "always" }).format(-minutes, "minute");
    return t`был(а) ${relative}`;
  }
  const time = formatClockTime(d);
  if (isSameDay(d, now)) return t`был(а) в ${time}`;
  const day = shortDay(d);
  return t`был(а) ${day}`;
}

export function formatPresence(presence: string | null | undefined, lastSeenAt?: Instant | null): string {
  if (presence === "online") return t`в сети`;
  if (presence === "hidden") return t`скрыто настройками`;
  return formatLastSeen(lastSeenAt);
}

/** Rounds to the nearest value with an exact half going up (toFixed would round 1.25 down in binary). */
function roundHalfUp(value: number, decimals: number): string {
  const factor = 10 ** decimals;
  return (Math.floor(value * factor + 0.5) / factor).toFixed(decimals);
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return t`${bytes} Б`;
  let size: string;
  if (bytes < 1_048_576) {
    size = roundHalfUp(bytes / 1024, 0);
    return t`${size} КБ`;
  }
  if (bytes < 1_073_741_824) {
    size = roundHalfUp(bytes / 1_048_576, 1);
    return t`${size} МБ`;
  }
  size = roundHalfUp(bytes / 1_073_741_824, 2);
  return t`${size} ГБ`;
}

export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds + 0.5));
  return `${Math.floor(total / 60)}:${pad2(total % 60)}`;
}

export function initialsOf(name: string): string {
  const pieces = name.trim().split(/\s+/).filter((p) => p.length > 0);
  const [first, second] = pieces;
  if (first === undefined) return "?";
  if (second === undefined) return first.slice(0, 2).toUpperCase();
  return (first.slice(0, 1) + second.slice(0, 1)).toUpperCase();
}

export function avatarGradientFor(name: string): AvatarGradient {
  let h = 0;
  for (let i = 0; i < name.length; i += 1) h = (h * 31 + name.charCodeAt(i)) % 997;
  return avatarPalette[h % avatarPalette.length]!;
}

export { truncateText } from "../../core/text";

export function formatCount(n: number): string {
  return n > 99 ? "99+" : String(n);
}
