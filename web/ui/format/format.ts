// Pure helpers that turn domain values into the short Russian texts and colours the screens show.
// Every calendar decision uses the machine's local time zone.

export const monthAbbreviations = [
  "янв", "фев", "мар", "апр", "мая", "июн", "июл", "авг", "сен", "окт", "ноя", "дек",
] as const;

const monthGenitive = [
  "января", "февраля", "марта", "апреля", "мая", "июня",
  "июля", "августа", "сентября", "октября", "ноября", "декабря",
] as const;

/** Monday first, as the Russian week runs. */
const weekdayShort = ["пн", "вт", "ср", "чт", "пт", "сб", "вс"] as const;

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

export function formatClockTime(timestamp: Instant): string {
  const d = toDate(timestamp);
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
  const t = toDate(timestamp);
  const now = new Date();
  if (isSameDay(t, now)) return formatClockTime(t);
  if (isSameDay(t, dayBefore(now))) return "вчера";
  if (now.getTime() - t.getTime() < SEVEN_DAYS_MS) return weekdayShort[(t.getDay() + 6) % 7]!;
  return `${t.getDate()} ${monthAbbreviations[t.getMonth()]}`;
}

export function formatDayLabel(timestamp: Instant): string {
  const t = toDate(timestamp);
  const now = new Date();
  if (isSameDay(t, now)) return "Сегодня";
  if (isSameDay(t, dayBefore(now))) return "Вчера";
  const base = `${t.getDate()} ${monthGenitive[t.getMonth()]}`;
  return t.getFullYear() === now.getFullYear() ? base : `${base} ${t.getFullYear()} г.`;
}

export function formatLastSeen(timestamp?: Instant | null): string {
  if (timestamp === undefined || timestamp === null || timestamp === "") return "был(а) недавно";
  const t = toDate(timestamp);
  const now = new Date();
  const d = now.getTime() - t.getTime();
  if (d < 60_000) return "был(а) только что";
  if (d < 3_600_000) return `был(а) ${Math.floor(d / 60_000)} мин назад`;
  if (isSameDay(t, now)) return `был(а) в ${formatClockTime(t)}`;
  return `был(а) ${t.getDate()} ${monthAbbreviations[t.getMonth()]}`;
}

export function formatPresence(presence: string | null | undefined, lastSeenAt?: Instant | null): string {
  if (presence === "online") return "в сети";
  if (presence === "hidden") return "скрыто настройками";
  return formatLastSeen(lastSeenAt);
}

/** Rounds to the nearest value with an exact half going up (toFixed would round 1.25 down in binary). */
function roundHalfUp(value: number, decimals: number): string {
  const factor = 10 ** decimals;
  return (Math.floor(value * factor + 0.5) / factor).toFixed(decimals);
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} Б`;
  if (bytes < 1_048_576) return `${roundHalfUp(bytes / 1024, 0)} КБ`;
  if (bytes < 1_073_741_824) return `${roundHalfUp(bytes / 1_048_576, 1)} МБ`;
  return `${roundHalfUp(bytes / 1_073_741_824, 2)} ГБ`;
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
