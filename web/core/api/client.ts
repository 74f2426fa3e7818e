import { t } from "@lingui/core/macro";
import { getApiBase } from "./apiBase";
import { CSRF_HEADER, readCsrfToken } from "./csrf";
import { ApiError, errorFromBody, parseBody } from "./errors";
import { accessToken, runSessionExpiredHandler } from "./tokens";
import { refreshSession } from "../session/refresh";
import { activeLanguage } from "../i18n/switch";

export interface RequestOptions {
  method?: string;
  body?: unknown;
  /** Send the bearer token and take part in the 401 handling. */
  auth?: boolean;
  /** Allow one refresh-and-retry on 401. */
  retryOnAuth?: boolean;
}

const sessionExpired = () => new ApiError(t`Сессия истекла, войдите заново`, 401, "SESSION_EXPIRED");

/**
 * Decides what a call that was answered 401 does: resolves when it should be sent once more (with
 * the token now in the holder), fails otherwise. Only a refusal by the refresh endpoint ends the
 * session; a refresh that could not be done fails the call with its own error and keeps the session.
 */
export async function renewAfterUnauthorized(sentToken: string | null): Promise<void> {
  const held = accessToken.get();
  // Renewed since this call went out (its 401 came late): the newer token is worth one try.
  if (held && held !== sentToken) return;
  const outcome = await refreshSession();
  if (outcome.kind === "renewed") return;
  if (outcome.kind === "failed") throw outcome.error;
  if (outcome.kind === "superseded") {
    const now = accessToken.get();
    if (now && now !== sentToken) return;
    throw sessionExpired();
  }
  accessToken.set(null);
  runSessionExpiredHandler();
  throw sessionExpired();
}

/**
 * One call of the REST interface. Error statuses fail with ApiError; a transport failure propagates
 * as the transport's own error (a TypeError from fetch), so callers can tell the two apart.
 */
export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const { method = "GET", body, auth = true, retryOnAuth = true } = options;
  // The server answers errors in the language the interface speaks.
  const headers: Record<string, string> = { "Accept-Language": activeLanguage() };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const token = accessToken.get();
  if (auth && token) headers.Authorization = `Bearer ${token}`;
  const csrf = readCsrfToken();
  if (csrf !== null) headers[CSRF_HEADER] = csrf;

  const response = await fetch(`${getApiBase()}${path}`, {
    method,
    headers,
    credentials: "include",
    body: body === undefined ? undefined : JSON.stringify(body),
  });

  if (response.status === 401 && auth && retryOnAuth) {
    await renewAfterUnauthorized(token);
    return apiRequest<T>(path, { ...options, retryOnAuth: false });
  }

  const parsed = parseBody(await response.text());
  if (response.status < 200 || response.status > 299) {
    const status = response.status;
    throw errorFromBody(parsed, status, t`Ошибка запроса (${status})`);
  }
  return parsed as T;
}
