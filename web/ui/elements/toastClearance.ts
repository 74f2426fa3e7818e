import { useLayoutEffect, type RefObject } from "react";

const CLEARANCE = "--qz-toast-clearance";

/**
 * Keeps the toasts above an element pinned to the bottom of the window (the message field): while
 * it is shown, the toast stack starts above its top edge instead of covering it.
 */
export function useKeepToastsAbove(element: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const box = element.current;
    if (!box) return;
    const root = document.documentElement;
    const measure = () => root.style.setProperty(CLEARANCE, `${Math.max(0, window.innerHeight - box.getBoundingClientRect().top)}px`);
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(box);
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
      root.style.removeProperty(CLEARANCE);
    };
  }, [element]);
}
