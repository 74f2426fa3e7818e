import { t } from "@lingui/core/macro";
import { getPlatform, refreshTokenStore } from "../../platform";
import { accessToken } from "../api/tokens";
import type { AuthResult } from "@ombrix/protocol";
import { appState } from "../store/store";
import { applyTextScale, applyTheme } from "../store/look";
import { PREF_KEYS, removePreference, writePreference } from "../store/preferences";
import { keepRefreshTokenInMemory, refreshTokenBody, sendLogout, sessionChanged } from "./refresh";

/** Counts sign-ins and sign-outs, so a late answer of the credential store acts only on its own sign-in. */
let signInEra = 0;

/** The credential store refused to remember the sign-in: the session lives as long as the program. */
function keepUnremembered(token: string, era: number): void {
  if (era !== signInEra) return;
  keepRefreshTokenInMemory(token);
  appState().toast(
    t`Вход не будет сохранён`,
    t`Системное хранилище не приняло данные входа: после закрытия программы нужно будет войти снова.`,
    "info",
  );
}

/** Makes the client signed in with the answer of a sign-in or a registration confirmation. */
export function establishSession(result: AuthResult, remember: boolean): void {
  sessionChanged();
  removePreference(PREF_KEYS.signedOut);
  accessToken.set(result.accessToken);
  const era = ++signInEra;
  const native = getPlatform() !== "web";
  keepRefreshTokenInMemory(native && !remember ? (result.refreshToken ?? null) : null);
  if (native) {
    // Not awaited: the interface is signed in at once; a refused token is kept in memory instead.
    const token = result.refreshToken;
    if (!remember) void refreshTokenStore.clear();
    else if (token) void refreshTokenStore.set(token).then((kept) => kept || keepUnremembered(token, era));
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
 * lack of one, changes nothing about the local sign-out. Until the server has confirmed it, a local
 * mark keeps the next start from resuming the session (on the web its cookie outlives this page);
 * the caller clears the cache and the store.
 */
export async function logout(): Promise<void> {
  // A refresh that is running, or that starts before the tokens are gone, must not bring them back.
  sessionChanged();
  writePreference(PREF_KEYS.signedOut, "true");
  if (await sendLogout(await refreshTokenBody())) removePreference(PREF_KEYS.signedOut);
  signInEra += 1;
  accessToken.set(null);
  keepRefreshTokenInMemory(null);
  await refreshTokenStore.clear();
  sessionChanged();
}
