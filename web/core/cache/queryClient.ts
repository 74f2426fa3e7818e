import type { QueryClient } from "@tanstack/react-query";
import { GuardedQueryClient } from "./guardedClient";
import { carryPendingMessages } from "./messageOps";
import { clearOnAccountChange } from "./accountScope";

export const DEFAULT_STALE_MS = 15_000;
export const UNUSED_ENTRY_LIFETIME_MS = 300_000;

/**
 * The one cache of server data. Window focus, reconnection and offline deferral are the library's own;
 * writes during a fetch and pending messages survive that fetch's answer.
 */
export function createQueryClient(): QueryClient {
  const client = new GuardedQueryClient(
    {
      defaultOptions: {
        queries: {
          staleTime: DEFAULT_STALE_MS,
          retry: 1,
          retryDelay: 1000,
          refetchOnWindowFocus: true,
          refetchOnReconnect: true,
          networkMode: "online",
          gcTime: UNUSED_ENTRY_LIFETIME_MS,
        },
        mutations: { retry: 0 },
      },
    },
    carryPendingMessages,
  );
  clearOnAccountChange(client);
  return client;
}
