import { useEffect } from "react";
import { applyTextScale, applyTheme, useAppStore } from "../../core/store";

/** Keeps the document's theme and text scale on the stored preferences while the caller is shown. */
export function useStoredLook(): void {
  const theme = useAppStore((s) => s.theme);
  const textScale = useAppStore((s) => s.textScale);
  useEffect(() => {
    applyTheme(theme);
    applyTextScale(textScale);
  }, [theme, textScale]);
}
