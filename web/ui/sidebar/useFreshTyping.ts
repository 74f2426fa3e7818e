import { useEffect, useState } from "react";
import type { Id } from "@ombrix/protocol";
import { useAppStore, type TypingEntry } from "../../core/store";

/** A typing entry counts for this long after its last signal. */
export const TYPING_FRESH_MS = 4500;

const NO_ENTRIES: TypingEntry[] = [];

export function freshEntries(entries: readonly TypingEntry[], now: number): TypingEntry[] {
  return entries.filter((entry) => now - entry.at < TYPING_FRESH_MS);
}

/** The chat's fresh typing entries; redraws by itself when the oldest one goes stale. */
export function useFreshTyping(chatId: Id): TypingEntry[] {
  const entries = useAppStore((s) => s.typing[chatId] ?? NO_ENTRIES);
  const [now, setNow] = useState(() => Date.now());
  const fresh = freshEntries(entries, now);

  useEffect(() => {
    setNow(Date.now());
  }, [entries]);

  const nextExpiry = fresh.length > 0 ? Math.min(...fresh.map((entry) => entry.at)) + TYPING_FRESH_MS : null;
  useEffect(() => {
    if (nextExpiry === null) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, nextExpiry - Date.now()) + 1);
    return () => clearTimeout(timer);
  }, [nextExpiry]);

  return fresh;
}
