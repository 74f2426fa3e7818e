import { useLayoutEffect, useRef, type RefObject } from "react";
import type { Message } from "@ombrix/protocol";
import { distanceToEnd, scrollBehaviourFor, shouldKeepInSight } from "./keepInSight";

/**
 * Keeps the newest message in sight after the list has been laid out: on its first showing, and
 * whenever the number of messages (or the user) changes while the reader is near the end or the
 * newest message is their own. An older page added above keeps the reader's place.
 */
export function useKeepInSight(list: RefObject<HTMLElement | null>, messages: readonly Message[], userId: string | undefined) {
  const shown = useRef(false);
  const oldestId = useRef<string | undefined>(undefined);
  const fromEnd = useRef<number | null>(null);
  const count = messages.length;
  const newest = messages[count - 1];
  const oldest = messages[0]?.id;

  useLayoutEffect(() => {
    const box = list.current;
    if (!box || count === 0) return;
    const grewAbove = shown.current && oldestId.current !== undefined && oldest !== oldestId.current;
    oldestId.current = oldest;
    if (!shown.current) {
      // Opening a chat shows its newest messages, not the top of the loaded page.
      shown.current = true;
      box.scrollTo({ top: box.scrollHeight, behavior: "instant" });
      return;
    }
    if (grewAbove && fromEnd.current !== null) {
      // Older messages the reader asked for: they stay where they were, even below their own newest message.
      box.scrollTop = box.scrollHeight - box.clientHeight - fromEnd.current;
      fromEnd.current = null;
      return;
    }
    if (shouldKeepInSight(distanceToEnd(box), newest?.senderId === userId)) {
      box.scrollTo({ top: box.scrollHeight, behavior: scrollBehaviourFor(count) });
    }
    // Only a change in the number of messages (or of the user) moves the list, not a new array of the same ones.
  }, [count, userId]);

  /** Call before older messages are added, so the place can be restored once they are drawn. */
  return () => {
    if (list.current) fromEnd.current = distanceToEnd(list.current);
  };
}
