import { getPlatform, refreshTokenStore } from "../../platform";
import { getApiBase } from "../api/apiBase";
import { CSRF_HEADER, readCsrfToken } from "../api/csrf";
import { parseBody } from "../api/errors";
import { accessToken } from "../api/tokens";
import type { AuthResult } from "@ombrix/protocol";

/** Headers of the two calls that authenticate by refresh token or cookie instead of the bearer token. */
export function directHeaders(): Record<string, string> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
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

function isAuthResult(body: unknown): body is AuthResult {
  return (
    typeof body === "object" &&
    body !== null &&
    typeof (body as { accessToken?: unknown }).accessToken === "string" &&
    (body as { accessToken: string }).accessToken !== ""
  );
}

async function refreshOnce(): Promise<AuthResult | null> {
  try {
    const body = await refreshTokenBody();
    const response = await fetch(`${getApiBase()}/auth/refresh`, {
      method: "POST",
      headers: directHeaders(),
      credentials: "include",
      body: JSON.stringify(body),
    });
    if (response.status < 200 || response.status > 299) return null;
    const result = parseBody(await response.text());
    if (!isAuthResult(result)) return null;
    accessToken.set(result.accessToken);
    if (typeof result.refreshToken === "string" && result.refreshToken && body.platform !== "web") {
      if (memoryToken) memoryToken = result.refreshToken;
      // A store that refuses the rotated token would leave only the spent one: keep it in memory.
      else if (!(await refreshTokenStore.set(result.refreshToken))) memoryToken = result.refreshToken;
    }
    return result;
  } catch {
    return null;
  }
}

let inFlight: Promise<AuthResult | null> | null = null;

/**
 * Renews the access token. Single-flight: everyone who asks while a refresh runs (boot, API calls
 * that got 401, the realtime connection) shares its outcome. Gives null on any failure and then
 * leaves the token holder and the stored refresh token as they were.
 */
export function bootstrap(): Promise<AuthResult | null> {
  if (!inFlight) {
    inFlight = refreshOnce().finally(() => {
      inFlight = null;
    });
  }
  return inFlight;
}
