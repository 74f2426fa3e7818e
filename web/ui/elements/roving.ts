import { useCallback, useState, type FocusEvent, type KeyboardEvent } from "react";

export interface RovingFocus {
  /** The id of the one item that Tab reaches; null while there are no items. */
  current: string | null;
  onFocus(event: FocusEvent<HTMLElement>): void;
  onKeyDown(event: KeyboardEvent<HTMLElement>): void;
}

const NEXT: Record<string, (at: number, last: number) => number> = {
  ArrowDown: (at, last) => Math.min(at + 1, last),
  ArrowUp: (at) => Math.max(at - 1, 0),
  Home: () => 0,
  End: (_, last) => last,
};

/**
 * One Tab stop for a list of items: the item last focused (or `preferred`, else the first) is the
 * one Tab reaches, and the arrow keys, Home and End move between items. Items are the elements under
 * the list's root that carry `attribute`, whose value is the item's id; the list's root takes the
 * two handlers. Keys pressed inside an item's own controls are left to them.
 */
export function useRovingFocus(ids: readonly string[], attribute: string, preferred?: string | null): RovingFocus {
  const [chosen, setChosen] = useState<string | null>(null);
  const current =
    chosen !== null && ids.includes(chosen) ? chosen : preferred != null && ids.includes(preferred) ? preferred : (ids[0] ?? null);

  const onFocus = useCallback(
    (event: FocusEvent<HTMLElement>) => {
      const item = event.target instanceof Element ? event.target.closest(`[${attribute}]`) : null;
      if (item && event.currentTarget.contains(item)) setChosen(item.getAttribute(attribute));
    },
    [attribute],
  );

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      const move = NEXT[event.key];
      const target = event.target;
      if (!move || !(target instanceof HTMLElement) || !target.hasAttribute(attribute)) return;
      if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      const items = Array.from(event.currentTarget.querySelectorAll<HTMLElement>(`[${attribute}]`));
      const at = items.indexOf(target);
      if (at < 0) return;
      event.preventDefault();
      items[move(at, items.length - 1)]?.focus();
    },
    [attribute],
  );

  return { current, onFocus, onKeyDown };
}
