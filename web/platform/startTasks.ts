import { getPlatform } from "./platform";
import { loadChrome } from "./android/load";

export const STATUS_BAR_COLOUR = "#0B0E14";

/** Registers the offline shell; web only, and a failed registration is ignored. */
export async function registerOfflineShell(): Promise<void> {
  try {
    if (getPlatform() !== "web") return;
    // The development server serves changing modules under the same addresses; a cache that answers
    // first would keep serving the old code.
    if (import.meta.env.DEV) return;
    if (typeof navigator === "undefined" || !navigator.serviceWorker) return;
    await navigator.serviceWorker.register("/sw.js");
  } catch {
    // The interface works without the offline shell.
  }
}

/** Dark status bar, then hide the splash screen; the second step runs even when the first fails. */
export async function prepareMobileChrome(): Promise<void> {
  if (getPlatform() !== "android") return;
  let chrome: Awaited<ReturnType<typeof loadChrome>>;
  try {
    chrome = await loadChrome();
  } catch {
    return;
  }
  try {
    await chrome.styleStatusBar(STATUS_BAR_COLOUR);
  } catch {
    // Keep going: the splash screen must not stay up because of the status bar.
  }
  try {
    await chrome.hideSplash();
  } catch {
    // Nothing else to do.
  }
}
