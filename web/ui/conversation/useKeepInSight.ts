import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import type { Message } from "@ombrix/protocol";
import { AT_END_PX, distanceToEnd, scrollBehaviourFor, shouldKeepInSight } from "./keepInSight";

/** How long a smooth scroll to the end may take before its scroll events count as the reader's again. */
const SMOOTH_SCROLL_MS = 1000;

/**
 * Keeps the newest message in sight after the list has been laid out: on its first showing, and
 * whenever the number of messages (or the user) changes while the reader is near the end or the
 * newest message is their own. An older page added above keeps the reader's place.
 *
 * Once the list has been brought to its end, it stays there while its content or its box grows
 * (pictures arriving after the text, a taller composer) until the reader scrolls away.
 */
export function useKeepInSight(list: RefObject<HTMLElement | null>, messages: readonly Message[], userId: string | undefined) {
  const shown = useRef(false);
  const oldestId = useRef<string | undefined>(undefined);
  const fromEnd = useRef<number | null>(null);
  const atEnd = useRef(false);
  const smoothUntil = useRef(0);
  const count = messages.length;
  const newest = messages[count - 1];
  const oldest = messages[0]?.id;

  useLayoutEffect(() => {
    const box = list.current;
    if (!box || count === 0) return;
    const toEnd = (behavior: ScrollBehavior) => {
      atEnd.current = true;
      smoothUntil.current = behavior === "smooth" ? performance.now() + SMOOTH_SCROLL_MS : 0;
      box.scrollTo({ top: box.scrollHeight, behavior });
    };
    const grewAbove = shown.current && oldestId.current !== undefined && oldest !== oldestId.current;
    oldestId.current = oldest;
    if (!shown.current) {
      // Opening a chat shows its newest messages, not the top of the loaded page.
      shown.current = true;
      toEnd("instant");
      return;
    }
    if (grewAbove && fromEnd.current !== null) {
      // Older messages the reader asked for: they stay where they were, even below their own newest message.
      box.scrollTop = box.scrollHeight - box.clientHeight - fromEnd.current;
      fromEnd.current = null;
      return;
    }
    if (shouldKeepInSight(distanceToEnd(box), newest?.senderId === userId)) toEnd(scrollBehaviourFor(count));
    else atEnd.current = false;
    // Only a change in the number of messages (or of the user) moves the list, not a new array of the same ones.
  }, [count, userId]);

  useEffect(() => {
    const box = list.current;
    if (!box) return;
    const hold = () => {
      if (atEnd.current) box.scrollTop = box.scrollHeight;
    };
    const onScroll = () => {
      if (distanceToEnd(box) <= AT_END_PX) atEnd.current = true;
      // The steps of our own smooth scroll are not the reader leaving the end.
      else if (performance.now() >= smoothUntil.current) atEnd.current = false;
    };
    const onScrollEnd = () => {
      smoothUntil.current = 0;
      onScroll();
    };
    box.addEventListener("scroll", onScroll, { passive: true });
    box.addEventListener("scrollend", onScrollEnd);
    // Loads do not bubble; capturing them on the list sees every picture and video of its messages.
    box.addEventListener("load", hold, true);
    box.addEventListener("loadedmetadata", hold, true);
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(hold) : null;
    resized?.observe(box);
    return () => {
      box.removeEventListener("scroll", onScroll);
      box.removeEventListener("scrollend", onScrollEnd);
      box.removeEventListener("load", hold, true);
      box.removeEventListener("loadedmetadata", hold, true);
      resized?.disconnect();
    };
  }, [list]);

  /** Call before older messages are added, so the place can be restored once they are drawn. */
  return () => {
    if (list.current) fromEnd.current = distanceToEnd(list.current);
  };
}
