import { accessToken } from "../../core/api";
import type { AuthResult } from "@ombrix/protocol";
import { bootstrap, sessionMayResume } from "../../core/session";
import { appState, applyTheme } from "../../core/store";

export const BOOT_TIMEOUT_MS = 8000;

/** The refresh, skipped when there is nothing to resume; `onResuming` runs as it starts. */
async function resume(onResuming: () => void): Promise<AuthResult | null> {
  if (!(await sessionMayResume())) return null;
  onResuming();
  return bootstrap();
}

/**
 * Resumes the previous session: the token refresh races an 8 s timer. Whatever does not end with a
 * user and an access token ends on the sign-in screen; without a session to resume that is at once,
 * with no call to the server. `onResuming` is told when a refresh starts, so the signed-in screens
 * can load while it runs. `isCancelled` lets a torn-down root skip the outcome.
 */
export async function runBoot(isCancelled: () => boolean = () => false, onResuming: () => void = () => {}): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), BOOT_TIMEOUT_MS);
  });
  let outcome: AuthResult | null;
  try {
    outcome = await Promise.race([resume(onResuming), timeout]);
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
