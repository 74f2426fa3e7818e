import { useEffect, useLayoutEffect, useRef, useState, type ButtonHTMLAttributes, type CSSProperties, type ReactNode } from "react";
import { cx } from "./Button";
import { moveMenuFocus } from "./focus";

export interface PopupMenuProps {
  open: boolean;
  onClose: () => void;
  /** "end" aligns to the anchor's right edge; anything else to its left edge. */
  align?: string;
  /** Extra placement for callers that do not anchor to a positioned parent. */
  style?: CSSProperties;
  className?: string;
  children: ReactNode;
}

/**
 * A floating menu placed just below its anchor; the anchor is the nearest positioned ancestor.
 * A press outside it or Escape asks the caller to close it. The arrow keys, Home and End move
 * between its items; opening it from the keyboard is the caller's business (focus its first item).
 */
export function PopupMenu({ open, onClose, align = "end", style, className, children }: PopupMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [up, setUp] = useState(false);

  // A menu that would run past the bottom of the region that clips it (a message near the end of the
  // list) opens upwards instead, when there is more room above its anchor. Callers that place the
  // menu themselves (`style`) decide this on their own.
  useLayoutEffect(() => {
    const menu = ref.current;
    if (!open || !menu || style) return;
    const anchor = menu.offsetParent?.getBoundingClientRect();
    if (!anchor) return;
    const frame = clipFrame(menu);
    const below = menu.getBoundingClientRect().bottom > frame.bottom;
    setUp(below && anchor.top - frame.top > frame.bottom - anchor.bottom);
  }, [open, style]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: MouseEvent) => {
      if (ref.current && e.target instanceof Node && !ref.current.contains(e.target)) onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, onClose]);

  if (!open) return null;
  return (
    <div
      ref={ref}
      role="menu"
      style={style}
      onKeyDown={(e) => {
        if (ref.current && moveMenuFocus(ref.current, e.key)) e.preventDefault();
      }}
      className={cx("qz-menu", "qz-anim-pop-in", align === "end" ? "qz-menu--end" : "qz-menu--start", up && "qz-menu--up", className)}
    >
      {children}
    </div>
  );
}

/** The box that clips `el`: its nearest ancestor that scrolls or hides overflow, else the window. */
function clipFrame(el: HTMLElement): { top: number; bottom: number } {
  for (let node = el.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY !== "visible") {
      const box = node.getBoundingClientRect();
      return { top: box.top, bottom: box.bottom };
    }
  }
  return { top: 0, bottom: window.innerHeight };
}

export interface MenuItemProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> {
  icon?: ReactNode;
  danger?: boolean;
}

export function MenuItem({ icon, danger = false, className, children, ...rest }: MenuItemProps) {
  return (
    <button {...rest} type="button" role="menuitem" className={cx("qz-menu__item", danger && "qz-menu__item--danger", className)}>
      {icon}
      <span>{children}</span>
    </button>
  );
}
