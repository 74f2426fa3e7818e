import { getPlatform, refreshTokenStore } from "../../platform";
import { getApiBase } from "../api/apiBase";
import { accessToken } from "../api/tokens";
import type { AuthResult } from "@ombrix/protocol";
import { appState } from "../store/store";
import { applyTextScale, applyTheme } from "../store/look";
import { directHeaders, keepRefreshTokenInMemory, refreshTokenBody, sessionChanged } from "./refresh";

/** Makes the client signed in with the answer of a sign-in or a registration confirmation. */
export function establishSession(result: AuthResult, remember: boolean): void {
  sessionChanged();
  accessToken.set(result.accessToken);
  const native = getPlatform() !== "web";
  keepRefreshTokenInMemory(native && !remember ? (result.refreshToken ?? null) : null);
  if (native) {
    // Not awaited: the interface is signed in at once, and a token that could not be stored only
    // means the next start asks for a sign-in.
    if (!remember) void refreshTokenStore.clear();
    else if (result.refreshToken) void refreshTokenStore.set(result.refreshToken);
  }
  const store = appState();
  store.setUser(result.user);
  store.setStatus("authed");
  if (result.user) {
    // Only the look changes here; the boot copies the user's settings into the preferences.
    applyTheme(result.user.theme ?? store.theme);
    applyTextScale(result.user.textScale ?? store.textScale);
  }
}

/**
 * Ends the session on the server and forgets the tokens. Never fails: the server's answer, or the
 * lack of one, changes nothing about the local sign-out. The caller clears the cache and the store.
 */
export async function logout(): Promise<void> {
  // A refresh that is running, or that starts before the tokens are gone, must not bring them back.
  sessionChanged();
  try {
    const body = await refreshTokenBody();
    await fetch(`${getApiBase()}/auth/logout`, {
      method: "POST",
      headers: directHeaders(),
      credentials: "include",
      body: JSON.stringify(body),
    });
  } catch {
    // Unreachable server: sign out locally anyway.
  }
  accessToken.set(null);
  keepRefreshTokenInMemory(null);
  await refreshTokenStore.clear();
  sessionChanged();
}
