import { useEffect, useRef, type ReactNode } from "react";

const items = (root: HTMLElement) => Array.from(root.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)'));

/**
 * Focus for a popup menu inside it: the first item takes the focus when the menu opens, and the focus
 * goes back to the opener when the menu closes. The menu itself moves between items with the keys.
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

  return (
    <div ref={root} className="qz-menu-keys">
      {children}
    </div>
  );
}
