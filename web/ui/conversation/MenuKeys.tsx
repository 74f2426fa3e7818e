import { useEffect, useRef, type KeyboardEvent, type ReactNode } from "react";

const items = (root: HTMLElement) => Array.from(root.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)'));

/**
 * Keyboard for a popup menu inside it: the first item takes the focus when the menu opens, arrows,
 * Home and End move between items, and the focus goes back to the opener when the menu closes.
 */
export function MenuKeys({ open, children }: { open: boolean; children: ReactNode }) {
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open || !root.current) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    items(root.current)[0]?.focus();
    return () => {
      // Only when the focus was inside the menu: a click elsewhere keeps the focus it gave.
      if (opener && (document.activeElement === document.body || root.current?.contains(document.activeElement))) opener.focus();
    };
  }, [open]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (!root.current) return;
    const list = items(root.current);
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement as HTMLElement);
    let next: number;
    if (event.key === "ArrowDown") next = (at + 1) % list.length;
    else if (event.key === "ArrowUp") next = (at - 1 + list.length) % list.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = list.length - 1;
    else return;
    event.preventDefault();
    list[next]!.focus();
  };

  return (
    <div ref={root} className="qz-menu-keys" onKeyDown={onKeyDown}>
      {children}
    </div>
  );
}
