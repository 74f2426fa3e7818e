import { useEffect, type RefObject } from "react";

/** How long after the last scroll step the messages answer the pointer again. */
export const STILL_MS = 150;

/**
 * While the reader scrolls the list with the wheel, a cover over its visible part takes the pointer
 * (`data-on` on the cover): a pointer resting over a scrolling list is otherwise over another
 * message at every step, and each change of the message under it means hit testing thousands of
 * rows, pointer events, a restyle and a toolbar shown and hidden — most of each frame of a long
 * chat on a slow machine. Only the cover changes, so starting and ending a scroll restyle one
 * element, not every message. The cover lies in the list, so the wheel still scrolls it; it is
 * sized to the list's box here. The list's own scrolls (a new message, older ones loaded) leave it
 * off, so that a click then is never lost.
 */
export function useStillWhileScrolling(list: RefObject<HTMLElement | null>, cover: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const box = list.current;
    const shield = cover.current;
    if (!box || !shield) return;
    // As tall as the list's visible part, and taking no room: the rows keep their places.
    const fit = () => {
      const style = getComputedStyle(box);
      const height = box.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      const gap = parseFloat(style.rowGap) || 0;
      shield.style.height = `${Math.max(0, height)}px`;
      shield.style.marginBottom = `${-Math.max(0, height) - gap}px`;
    };
    fit();
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(fit) : null;
    resized?.observe(box);

    let timer: ReturnType<typeof setTimeout> | undefined;
    const settle = () => {
      timer = undefined;
      delete shield.dataset.on;
    };
    const hold = () => {
      clearTimeout(timer);
      timer = setTimeout(settle, STILL_MS);
    };
    const onWheel = () => {
      if (timer === undefined) shield.dataset.on = "";
      hold();
    };
    // A wheel turn scrolls on for a while (smoothly): the cover stays until the steps end.
    const onScroll = () => {
      if (timer !== undefined) hold();
    };
    box.addEventListener("wheel", onWheel, { passive: true });
    box.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      box.removeEventListener("wheel", onWheel);
      box.removeEventListener("scroll", onScroll);
      resized?.disconnect();
      if (timer !== undefined) clearTimeout(timer);
      delete shield.dataset.on;
    };
  }, [list, cover]);
}
