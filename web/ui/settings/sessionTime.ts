import { activeLanguage } from "../../core/i18n";
import { i18n } from "../../core/i18n/runtime";

// Russian shows the numeric form "05.03.2025, 09:07:03"; English names the month, which reads the
// same on both sides of the Atlantic.
const RUSSIAN: Intl.DateTimeFormatOptions = {
  day: "2-digit",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
};
const ENGLISH: Intl.DateTimeFormatOptions = { dateStyle: "medium", timeStyle: "medium" };

/** Local date and time in the active language; an unreadable timestamp comes back unchanged. */
export function formatSessionTime(timestamp: string): string {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return timestamp;
  return i18n.date(date, activeLanguage() === "ru" ? RUSSIAN : ENGLISH);
}
