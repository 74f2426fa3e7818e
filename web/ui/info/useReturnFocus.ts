import { useEffect } from "react";

/** While `open`, remembers what had the focus before and gives it back when `open` turns false. */
export function useReturnFocus(open: boolean): void {
  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement;
    return () => {
      if (previous instanceof HTMLElement && previous.isConnected) previous.focus();
    };
  }, [open]);
}
