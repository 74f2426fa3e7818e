import { accessToken } from "../../core/api";
import type { AuthResult } from "@ombrix/protocol";
import { bootstrap } from "../../core/session";
import { appState, applyTheme } from "../../core/store";

export const BOOT_TIMEOUT_MS = 8000;

/**
 * Resumes the previous session: the token refresh races an 8 s timer. Whatever does not end with a
 * user and an access token ends on the sign-in screen. `isCancelled` lets a torn-down root skip
 * the outcome.
 */
export async function runBoot(isCancelled: () => boolean = () => false): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), BOOT_TIMEOUT_MS);
  });
  let outcome: AuthResult | null;
  try {
    outcome = await Promise.race([bootstrap(), timeout]);
  } catch {
    outcome = null;
  } finally {
    clearTimeout(timer);
  }
  if (isCancelled()) return;

  const store = appState();
  if (!outcome?.user || !outcome.accessToken) {
    store.setStatus("anon");
    return;
  }
  const { user } = outcome;
  const theme = user.theme ?? "system";
  accessToken.set(outcome.accessToken);
  store.setUser(user);
  // The user's server-side settings replace the local preferences at every boot.
  store.setTheme(theme);
  store.setTextScale(user.textScale ?? 1);
  store.setSoundEnabled(user.notifySound);
  store.setStatus("authed");
  applyTheme(theme);
}
