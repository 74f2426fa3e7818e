import type { QueryClient } from "@tanstack/react-query";
import { useAppStore, type AppState } from "../store/store";

function leftAccount(state: AppState, previous: AppState): boolean {
  if (previous.status === "authed" && state.status !== "authed") return true;
  return Boolean(state.user && previous.user && state.user.id !== previous.user.id);
}

/**
 * Keeps one account's data away from the next: whenever the client leaves the signed-in state (by
 * sign-out, expiry or revocation) or the signed-in user changes, the cache and the account's part of
 * the store are emptied. Returns the function that stops watching.
 */
export function clearOnAccountChange(client: QueryClient): () => void {
  return useAppStore.subscribe((state, previous) => {
    if (!leftAccount(state, previous)) return;
    client.clear();
    state.resetAccountState();
  });
}
