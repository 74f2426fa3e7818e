import type { TypingEntry } from "../../core/store";

/** A typing entry counts for this long after it was set. */
export const TYPING_FRESH_MS = 4500;

export const freshTypingEntries = (entries: readonly TypingEntry[] | undefined, now: number): TypingEntry[] =>
  (entries ?? []).filter((entry) => now - entry.at < TYPING_FRESH_MS);

export const typingText = (entries: readonly TypingEntry[]): string =>
  `${entries.map((entry) => entry.displayName).join(", ")} печатает…`;
