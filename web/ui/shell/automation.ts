import type { Id } from "@ombrix/protocol";
import { appState } from "../../core/store";

declare global {
  interface Window {
    __ombrixOpenChat?: (chatId: Id) => void;
  }
}

/**
 * Only under browser automation (`navigator.webdriver`, never set for a person): lets the
 * end-to-end tests open a chat by id where they cannot yet pick it from a chat list.
 */
export function installAutomationHooks(): void {
  if (!navigator.webdriver) return;
  window.__ombrixOpenChat = (chatId) => appState().openChat(chatId);
}
