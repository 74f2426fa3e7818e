import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { startLanguage } from "../../core/i18n";
import { sessionMayResumeNow } from "../../core/session";
import { appState } from "../../core/store";
import { App } from "./App";
import { takeOverPrerendered } from "./prerendered";

const FONT_CHECK_DELAY_MS = 3000;

/**
 * Mounts the interface into the page's "root" element: at once in Russian, after the English texts
 * have loaded on a device that speaks English.
 */
export function startInterface(doc: Document = document): Root {
  const container = doc.getElementById("root");
  if (!container) throw new Error("Root container is missing");
  // With no session to resume the sign-in form is the first face drawn, not the boot screen.
  if (sessionMayResumeNow() === false) appState().setStatus("anon");
  const root = createRoot(container);
  const draw = () => {
    // The first render replaces a sign-in form drawn at build time; what was typed into it moves over.
    const carryOver = takeOverPrerendered(container);
    if (carryOver) {
      flushSync(() => root.render(<App />));
      carryOver();
    } else {
      root.render(<App />);
    }
  };
  const languageReady = startLanguage();
  if (languageReady) void languageReady.then(draw);
  else draw();
  // For the desktop page's first script, the only one that uses what it finds. Measuring fonts
  // costs lookups of its own: done once the first screen is up, not before it. A check that can't
  // load is left for the next start.
  if (import.meta.env.MODE === "native") {
    const checkFonts = () => import("./fontList").then(({ recordFontList }) => recordFontList(doc), () => undefined);
    doc.defaultView?.setTimeout(checkFonts, FONT_CHECK_DELAY_MS);
  }
  return root;
}
