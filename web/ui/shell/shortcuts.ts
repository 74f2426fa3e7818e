import { appState, type DialogName } from "../../core/store";

// Shortcuts follow the physical key, so they work whatever keyboard layout is active: with a Russian
// layout Ctrl+K reports the key "л" but still the code "KeyK".
const DIALOG_CODES: Record<string, DialogName> = { KeyK: "search", KeyN: "newChat", Comma: "settings" };
// Only for events that carry no code at all (some virtual keyboards and synthetic events).
const DIALOG_KEYS: Record<string, DialogName> = { k: "search", n: "newChat", ",": "settings" };

function dialogFor(event: KeyboardEvent): DialogName | undefined {
  if (event.code) return DIALOG_CODES[event.code];
  return DIALOG_KEYS[event.key.toLowerCase()];
}

function screenDialogOpen(): boolean {
  return typeof document !== "undefined" && document.querySelector('[role="dialog"][aria-modal="true"]') !== null;
}

/** Window-wide keys of the main layout: Ctrl/⌘+K, Ctrl/⌘+N, Ctrl/⌘+comma and Escape. */
export function handleShortcut(event: KeyboardEvent): void {
  const store = appState();
  if (event.key === "Escape") {
    // Something under the focus undoes its own state first (an open picker, a reply, an edit).
    if (event.target instanceof Element && event.target.closest("[data-handles-escape]")) return;
    if (store.dialog !== null) store.setDialog(null);
    // A screen's own dialog (not one the store names) closes itself; what lies under it stays.
    else if (screenDialogOpen()) return;
    else if (store.infoOpen) store.setInfoOpen(false);
    return;
  }
  if (!event.ctrlKey && !event.metaKey) return;
  const dialog = dialogFor(event);
  if (!dialog) return;
  event.preventDefault();
  store.setDialog(dialog);
}

/** Android back button: closes the innermost thing open; false lets the platform leave the app. */
export function handleBack(): boolean {
  const store = appState();
  if (store.dialog !== null) store.setDialog(null);
  else if (store.infoOpen) store.setInfoOpen(false);
  else if (store.activeChatId !== null) store.closeChat();
  else return false;
  return true;
}
