import { useEffect, useState } from "react";
import type { Id } from "@ombrix/protocol";
import { useAppStore, type TypingEntry } from "../../core/store";
import { freshTypingEntries, TYPING_FRESH_MS } from "./typing";

const NONE: TypingEntry[] = [];

/** The chat's fresh typing entries; redraws by itself when the last of them goes stale. */
export function useFreshTyping(chatId: Id): TypingEntry[] {
  const entries = useAppStore((s) => s.typing[chatId] ?? NONE);
  const [now, setNow] = useState(() => Date.now());
  const fresh = freshTypingEntries(entries, Math.max(now, Date.now()));

  useEffect(() => {
    const current = Date.now();
    const live = freshTypingEntries(entries, current);
    if (live.length === 0) return;
    const nextExpiry = Math.min(...live.map((entry) => entry.at + TYPING_FRESH_MS));
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, nextExpiry - current) + 1);
    return () => clearTimeout(timer);
  }, [entries, now]);

  return fresh;
}
