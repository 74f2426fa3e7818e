import { useEffect, useRef } from "react";

/**
 * Gives the focus back to what had it when a dialog was opened. Call the returned function when
 * opening (before the dialog takes the focus); the focus returns when `open` turns false.
 */
export function useReturnFocus(open: boolean): () => void {
  const opener = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (open) return;
    const element = opener.current;
    opener.current = null;
    if (element?.isConnected) element.focus();
  }, [open]);
  return () => {
    opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  };
}
