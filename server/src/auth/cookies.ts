// How web clients carry their refresh token: an httpOnly cookie, with a readable CSRF cookie beside it.
import type { FastifyReply, FastifyRequest } from "fastify";
import { forbidden } from "../http/errors.ts";
import { say } from "../texts/catalogue.ts";
import { newToken } from "../util.ts";

export const REFRESH_COOKIE = "qz_refresh";
export const CSRF_COOKIE = "qz_csrf";

export function bearerToken(req: FastifyRequest): string | undefined {
  const header = req.headers.authorization;
  if (!header) return undefined;
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  return match?.[1];
}

/** Calls that the refresh cookie authenticates must echo the readable CSRF cookie in a header. */
export function checkCsrf(req: FastifyRequest): void {
  const cookie = req.cookies[CSRF_COOKIE];
  const header = req.headers["x-csrf-token"];
  if (!cookie || typeof header !== "string" || header !== cookie) {
    throw forbidden(say("csrfFailed"), "CSRF");
  }
}

/** Web clients keep the refresh token in an httpOnly cookie and get a readable CSRF cookie beside it. */
export function setWebCookies(req: FastifyRequest, reply: FastifyReply, refreshToken: string, remember: boolean, ttlSec: number): void {
  const maxAge = remember ? ttlSec : undefined;
  const secure = req.protocol === "https";
  reply.setCookie(REFRESH_COOKIE, refreshToken, { httpOnly: true, sameSite: "lax", secure, path: "/api/auth", maxAge });
  reply.setCookie(CSRF_COOKIE, newToken(), { httpOnly: false, sameSite: "lax", secure, path: "/", maxAge });
}

export function clearWebCookies(reply: FastifyReply): void {
  reply.clearCookie(REFRESH_COOKIE, { path: "/api/auth" });
  reply.clearCookie(CSRF_COOKIE, { path: "/" });
}
