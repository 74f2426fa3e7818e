import type { QueryClient, QueryKey } from "@tanstack/react-query";

/**
 * Fetches again the shown entries whose last fetch failed (all of them, or those under `queryKey`):
 * when the server can be reached again, or when the user asks for the same thing once more.
 */
export function refetchFailed(client: QueryClient, queryKey?: QueryKey): Promise<void> {
  return client.refetchQueries({
    ...(queryKey ? { queryKey } : {}),
    type: "active",
    predicate: (query) => query.state.status === "error",
  });
}
