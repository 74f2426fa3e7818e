import { QueryClient } from "@tanstack/react-query";
import { clearOnAccountChange } from "./accountScope";

export const DEFAULT_STALE_MS = 15_000;
export const UNUSED_ENTRY_LIFETIME_MS = 300_000;

/** The one cache of server data. Window focus, reconnection and offline deferral are the library's own. */
export function createQueryClient(): QueryClient {
  const client = new QueryClient({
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
  });
  clearOnAccountChange(client);
  return client;
}
