/** Content closer than this to the bottom edge counts as "reading at the end". */
export const NEAR_END_PX = 320;
/** Scroll positions this close to the end count as being at it (sub-pixel rounding, zoom). */
export const AT_END_PX = 2;
/** Longer lists jump to the end at once; a smooth scroll over many messages would drag. */
export const SMOOTH_SCROLL_MAX_MESSAGES = 30;

export interface ScrollBox {
  scrollHeight: number;
  scrollTop: number;
  clientHeight: number;
}

export const distanceToEnd = (box: ScrollBox): number => box.scrollHeight - box.scrollTop - box.clientHeight;

/** Whether a change of the list should bring its end into view. */
export function shouldKeepInSight(distance: number, newestIsMine: boolean): boolean {
  return distance < NEAR_END_PX || newestIsMine;
}

export const scrollBehaviourFor = (messageCount: number): ScrollBehavior =>
  messageCount > SMOOTH_SCROLL_MAX_MESSAGES ? "instant" : "smooth";
