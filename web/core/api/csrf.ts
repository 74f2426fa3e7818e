export const CSRF_COOKIE = "qz_csrf";
export const CSRF_HEADER = "X-CSRF-Token";

/** Value of the CSRF cookie when the page can see it (double-submit); null otherwise. */
export function readCsrfToken(): string | null {
  let cookies: string;
  try {
    cookies = typeof document === "undefined" ? "" : document.cookie;
  } catch {
    return null;
  }
  const match = /(?:^|; )qz_csrf=([^;]*)/.exec(cookies);
  if (!match) return null;
  try {
    return decodeURIComponent(match[1] ?? "");
  } catch {
    return match[1] ?? "";
  }
}
