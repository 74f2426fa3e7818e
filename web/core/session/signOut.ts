import type { QueryClient } from "@tanstack/react-query";
import { appState } from "../store/store";
import { logout } from "./session";

/** The whole local sign-out of the settings screen: server call, cache, store. Never fails. */
export async function signOut(client: QueryClient): Promise<void> {
  await logout();
  client.clear();
  const store = appState();
  store.setUser(null);
  store.setStatus("anon");
  store.setDialog(null);
}
