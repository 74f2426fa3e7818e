import { plural } from "@lingui/core/macro";
import type { TypingEntry } from "../../core/store";

/** A typing entry counts for this long after it was set. */
export const TYPING_FRESH_MS = 4500;

export const freshTypingEntries = (entries: readonly TypingEntry[] | undefined, now: number): TypingEntry[] =>
  (entries ?? []).filter((entry) => now - entry.at < TYPING_FRESH_MS);

/**
 * The names joined by ", " and the verb. The Russian verb is the same for any number of people; the
 * count is there for languages whose verb follows it.
 */
export function typingText(entries: readonly TypingEntry[]): string {
  const names = entries.map((entry) => entry.displayName).join(", ");
  const count = entries.length;
  return plural(count, { other: `${names} печатает…` });
}
