import { t } from "@lingui/core/macro";
import { getPlatform, refreshTokenStore } from "../../platform";
import { getApiBase } from "../api/apiBase";
import { CSRF_HEADER, readCsrfToken } from "../api/csrf";
import { errorFromBody, parseBody } from "../api/errors";
import { accessToken } from "../api/tokens";
import { PREF_KEYS, readPreference, removePreference } from "../store/preferences";
import type { AuthResult } from "@ombrix/protocol";
import { activeLanguage } from "../i18n/switch";

/** Headers of the two calls that authenticate by refresh token or cookie instead of the bearer token. */
export function directHeaders(): Record<string, string> {
  const headers: Record<string, string> = { "Content-Type": "application/json", "Accept-Language": activeLanguage() };
  const csrf = readCsrfToken();
  if (csrf !== null) headers[CSRF_HEADER] = csrf;
  return headers;
}

/**
 * The refresh token of a native sign-in without "remember": kept in memory only, so the session lasts
 * as long as the program runs (instead of ending with the first access token) and nothing is stored.
 */
let memoryToken: string | null = null;

export function keepRefreshTokenInMemory(token: string | null): void {
  memoryToken = token || null;
}

/** Body of refresh and sign-out: the platform, and on native platforms the refresh token when one is held. */
export async function refreshTokenBody(): Promise<{ platform: string; refreshToken?: string }> {
  const platform = getPlatform();
  const held = platform === "web" ? null : (memoryToken ?? (await refreshTokenStore.get()));
  return held ? { platform, refreshToken: held } : { platform };
}

/**
 * Whether a refresh has anything to present, where that is known at once: on the web the server
 * renews only a refresh cookie that comes with the echo of its readable CSRF cookie, and the two are
 * set and cleared together, so no visible CSRF cookie means no session. On the desktop the host
 * says whether its credential store holds a token; where it does, or does not say, the store has to
 * be asked (null). A repeated sign-out still waiting for the server counts as something to do.
 */
export function sessionMayResumeNow(): boolean | null {
  if (readPreference(PREF_KEYS.signedOut) !== null) return true;
  if (getPlatform() === "web") return readCsrfToken() !== null;
  return memoryToken === null && refreshTokenStore.storedHint() === false ? false : null;
}

/** Whether a refresh has anything to present; on the native platforms, a held refresh token. */
export async function sessionMayResume(): Promise<boolean> {
  return sessionMayResumeNow() ?? (await refreshTokenBody()).refreshToken !== undefined;
}

export const LOGOUT_TIMEOUT_MS = 5000;

/**
 * Asks the server to end the session, giving up after 5 s. True when the session is over there:
 * the server confirmed it, or did not know it (401).
 */
export async function sendLogout(body: { platform: string; refreshToken?: string }): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), LOGOUT_TIMEOUT_MS);
  try {
    const response = await fetch(`${getApiBase()}/auth/logout`, {
      method: "POST",
      headers: directHeaders(),
      credentials: "include",
      body: JSON.stringify(body),
      signal: controller.signal,
    });
    return (response.status >= 200 && response.status <= 299) || response.status === 401;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

/** Repeats a sign-out the server has not confirmed yet; the mark goes once it has. */
async function repeatLogout(): Promise<void> {
  if (await sendLogout(await refreshTokenBody())) removePreference(PREF_KEYS.signedOut);
}

function isAuthResult(body: unknown): body is AuthResult {
  return (
    typeof body === "object" &&
    body !== null &&
    typeof (body as { accessToken?: unknown }).accessToken === "string" &&
    (body as { accessToken: string }).accessToken !== ""
  );
}

/** How a token refresh ended. */
export type RefreshOutcome =
  | { kind: "renewed"; result: AuthResult }
  /** The refresh endpoint refused the refresh token: the session is over. */
  | { kind: "refused" }
  /** The refresh could not be done (network, server error, rate limit, unusable answer): the session stays. */
  | { kind: "failed"; error: unknown }
  /** A sign-in or sign-out happened while it ran; its answer was dropped and changed nothing. */
  | { kind: "superseded" };

/** Statuses of the refresh endpoint that say "try later" rather than "this token is no good". */
const TRANSIENT = new Set([408, 429]);

/** Raised by every sign-in and sign-out, so that a refresh started before it cannot write over it. */
let sessionEpoch = 0;

/** Drops the outcome of any refresh still running: called when a sign-in or sign-out changes the session. */
export function sessionChanged(): void {
  sessionEpoch += 1;
  inFlight = null;
}

const renewedListeners = new Set<(result: AuthResult) => void>();

/** Tells `listener` about every successful refresh, whoever asked for it. Returns the unsubscribe. */
export function onSessionRenewed(listener: (result: AuthResult) => void): () => void {
  renewedListeners.add(listener);
  return () => renewedListeners.delete(listener);
}

async function refreshOnce(): Promise<RefreshOutcome> {
  if (readPreference(PREF_KEYS.signedOut) !== null) {
    // Signed out without the server's word: the session must not come back by itself.
    void repeatLogout();
    return { kind: "refused" };
  }
  const epoch = sessionEpoch;
  const current = () => epoch === sessionEpoch;
  try {
    const body = await refreshTokenBody();
    if (!current()) return { kind: "superseded" };
    const response = await fetch(`${getApiBase()}/auth/refresh`, {
      method: "POST",
      headers: directHeaders(),
      credentials: "include",
      body: JSON.stringify(body),
    });
    const parsed = parseBody(await response.text());
    if (!current()) return { kind: "superseded" };
    if (response.status < 200 || response.status > 299) {
      if (response.status >= 400 && response.status < 500 && !TRANSIENT.has(response.status)) return { kind: "refused" };
      const status = response.status;
      return { kind: "failed", error: errorFromBody(parsed, status, t`Ошибка запроса (${status})`) };
    }
    if (!isAuthResult(parsed)) return { kind: "failed", error: new Error("refresh answer without an access token") };
    accessToken.set(parsed.accessToken);
    if (typeof parsed.refreshToken === "string" && parsed.refreshToken && body.platform !== "web") {
      if (memoryToken) memoryToken = parsed.refreshToken;
      // A store that refuses the rotated token would leave only the spent one: keep it in memory.
      else if (!(await refreshTokenStore.set(parsed.refreshToken))) memoryToken = parsed.refreshToken;
    }
    for (const listener of renewedListeners) listener(parsed);
    return { kind: "renewed", result: parsed };
  } catch (error) {
    return current() ? { kind: "failed", error } : { kind: "superseded" };
  }
}

let inFlight: Promise<RefreshOutcome> | null = null;

/**
 * Renews the access token. Single-flight: everyone who asks while a refresh runs (boot, API calls
 * that got 401, the realtime connection) shares its outcome. Only a renewal changes the token
 * holder and the stored refresh token.
 */
export function refreshSession(): Promise<RefreshOutcome> {
  if (!inFlight) {
    const running: Promise<RefreshOutcome> = refreshOnce().finally(() => {
      if (inFlight === running) inFlight = null;
    });
    inFlight = running;
  }
  return inFlight;
}

/** `refreshSession` for callers that only need the result: null unless the token was renewed. */
export async function bootstrap(): Promise<AuthResult | null> {
  const outcome = await refreshSession();
  return outcome.kind === "renewed" ? outcome.result : null;
}
