import { getApiBase } from "./apiBase";
import { CSRF_HEADER, readCsrfToken } from "./csrf";
import { ApiError, errorFromBody, parseBody } from "./errors";
import { accessToken, runSessionExpiredHandler } from "./tokens";
import { bootstrap } from "../session/refresh";

export interface RequestOptions {
  method?: string;
  body?: unknown;
  /** Send the bearer token and take part in the 401 handling. */
  auth?: boolean;
  /** Allow one refresh-and-retry on 401. */
  retryOnAuth?: boolean;
}

export const SESSION_EXPIRED_TEXT = "Сессия истекла, войдите заново";

/**
 * One call of the REST interface. Error statuses fail with ApiError; a transport failure propagates
 * as the transport's own error (a TypeError from fetch), so callers can tell the two apart.
 */
export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const { method = "GET", body, auth = true, retryOnAuth = true } = options;
  const headers: Record<string, string> = {};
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
    if (await bootstrap()) return apiRequest<T>(path, { ...options, retryOnAuth: false });
    accessToken.set(null);
    runSessionExpiredHandler();
    throw new ApiError(SESSION_EXPIRED_TEXT, 401, "SESSION_EXPIRED");
  }

  const parsed = parseBody(await response.text());
  if (response.status < 200 || response.status > 299) {
    throw errorFromBody(parsed, response.status, `Ошибка запроса (${response.status})`);
  }
  return parsed as T;
}
