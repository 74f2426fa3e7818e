import type { QueryClient } from "@tanstack/react-query";
import type { Chat } from "@ombrix/protocol";
import { chatsQuery, queryKeys } from "../../core/cache";
import { useAppStore } from "../../core/store";

export interface AutomationHandle {
  store: typeof useAppStore;
  /** The ordinary chat list, fetched anew through the cache. */
  chats: () => Promise<Chat[]>;
  /** The ordinary chat list as the cache holds it now (realtime events write into it). */
  cachedChats: () => Chat[];
}

/**
 * Under browser automation only (end-to-end tests), the page offers its store and chat list on
 * `window.__ombrixAutomation`, so a test can open a chat without the screens that normally do it.
 * A browser a person uses never reports automation, and an automated one already controls the page.
 */
export function exposeForAutomation(queryClient: QueryClient): void {
  if (typeof navigator === "undefined" || !navigator.webdriver) return;
  const handle: AutomationHandle = {
    store: useAppStore,
    chats: () => queryClient.fetchQuery({ ...chatsQuery(false), staleTime: 0 }),
    cachedChats: () => queryClient.getQueryData<Chat[]>(queryKeys.chats(false)) ?? [],
  };
  (window as unknown as { __ombrixAutomation?: AutomationHandle }).__ombrixAutomation = handle;
}
