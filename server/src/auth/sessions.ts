import type { FastifyReply, FastifyRequest } from "fastify";
import type { SessionPlatform } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { forbidden, unauthorized } from "../http/errors.ts";
import { newId, newToken, sha256 } from "../util.ts";

export const REFRESH_COOKIE = "qz_refresh";
export const CSRF_COOKIE = "qz_csrf";

interface RefreshRow {
  hash: string;
  session_id: string;
  expires_at: number;
  rotated_at: number | null;
}

export interface Caller {
  userId: string;
  sessionId: string;
}

export function createSession(
  ctx: Ctx,
  userId: string,
  device: { deviceName: string; platform: SessionPlatform; remember: boolean },
): { sessionId: string; refreshToken: string } {
  const id = newId();
  const now = Date.now();
  ctx
    .sql("INSERT INTO sessions (id, user_id, device_name, platform, remember, created_at, last_used_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
    .run(id, userId, device.deviceName, device.platform, device.remember ? 1 : 0, now, now);
  return { sessionId: id, refreshToken: issueRefreshToken(ctx, id, now) };
}

function issueRefreshToken(ctx: Ctx, sessionId: string, now: number): string {
  const token = newToken();
  ctx
    .sql("INSERT INTO refresh_tokens (hash, session_id, expires_at) VALUES (?, ?, ?)")
    .run(sha256(token), sessionId, now + ctx.config.refreshTokenTtlSec * 1000);
  return token;
}

/** Ends a session: its tokens stop working at once and its open connections are told and dropped. */
export function endSession(ctx: Ctx, sessionId: string): void {
  ctx.sql("DELETE FROM sessions WHERE id = ?").run(sessionId);
  ctx.sessionCache.forgetSession(sessionId);
  ctx.hub.endSession(sessionId);
}

const REFRESH_REFUSED = "Сессия истекла, войдите заново";

/**
 * Exchanges a refresh token for a new one. A token that was already exchanged may be repeated within
 * the grace period (the client may have lost the answer); later, its use means it leaked, so the whole
 * session ends.
 */
export function rotateRefreshToken(ctx: Ctx, token: string): { userId: string; sessionId: string; refreshToken: string } {
  const now = Date.now();
  const hash = sha256(token);
  const outcome = ctx.tx(() => {
    const row = ctx.sql<RefreshRow>("SELECT * FROM refresh_tokens WHERE hash = ?").get(hash);
    if (!row || row.expires_at <= now) throw unauthorized(REFRESH_REFUSED, "REFRESH_INVALID");
    const session = ctx.sql<{ user_id: string }>("SELECT user_id FROM sessions WHERE id = ?").get(row.session_id);
    if (!session) throw unauthorized(REFRESH_REFUSED, "REFRESH_INVALID");
    if (row.rotated_at !== null) {
      if (now - row.rotated_at > ctx.config.refreshGraceMs) return { reused: true as const, sessionId: row.session_id };
      // Repeated within the grace (a lost answer, or two browser tabs sharing one cookie): one more
      // token is issued beside the earlier successor, so whichever the client ends up keeping works.
    } else {
      ctx.sql("UPDATE refresh_tokens SET rotated_at = ? WHERE hash = ?").run(now, hash);
    }
    // Retired tokens stay until they expire, so that a late reuse is still recognised.
    ctx.sql("DELETE FROM refresh_tokens WHERE session_id = ? AND expires_at <= ?").run(row.session_id, now);
    ctx.sql("UPDATE sessions SET last_used_at = ? WHERE id = ?").run(now, row.session_id);
    const refreshToken = issueRefreshToken(ctx, row.session_id, now);
    return { reused: false as const, userId: session.user_id, sessionId: row.session_id, refreshToken };
  });
  if (outcome.reused) {
    endSession(ctx, outcome.sessionId);
    throw unauthorized(REFRESH_REFUSED, "REFRESH_REUSED");
  }
  return outcome;
}

export function sessionOfRefreshToken(ctx: Ctx, token: string): string | null {
  return ctx.sql<{ session_id: string }>("SELECT session_id FROM refresh_tokens WHERE hash = ?").get(sha256(token))?.session_id ?? null;
}

const LAST_USED_STEP_MS = 60_000;

/** The caller of a bearer-authenticated request; the session must still exist. */
export function authenticateToken(ctx: Ctx, token: string | undefined): Caller | null {
  if (!token) return null;
  const now = Date.now();
  let entry = ctx.sessionCache.get(token, now);
  if (!entry) {
    const claims = ctx.tokens.read(token, now);
    if (!claims) return null;
    const session = ctx
      .sql<{ user_id: string; last_used_at: number }>("SELECT user_id, last_used_at FROM sessions WHERE id = ?")
      .get(claims.sessionId);
    if (!session || session.user_id !== claims.userId) return null;
    entry = { userId: claims.userId, sessionId: claims.sessionId, expiresAt: claims.expiresAt, checkedAt: now, lastUsedAt: session.last_used_at };
    ctx.sessionCache.set(token, entry);
  }
  if (now - entry.lastUsedAt > LAST_USED_STEP_MS) {
    ctx.sql("UPDATE sessions SET last_used_at = ? WHERE id = ?").run(now, entry.sessionId);
    entry.lastUsedAt = now;
  }
  return { userId: entry.userId, sessionId: entry.sessionId };
}

export function bearerToken(req: FastifyRequest): string | undefined {
  const header = req.headers.authorization;
  if (!header) return undefined;
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  return match?.[1];
}

export function requireCaller(ctx: Ctx, req: FastifyRequest): Caller {
  const caller = authenticateToken(ctx, bearerToken(req));
  if (!caller) throw unauthorized();
  return caller;
}

/** Calls that the refresh cookie authenticates must echo the readable CSRF cookie in a header. */
export function checkCsrf(req: FastifyRequest): void {
  const cookie = req.cookies[CSRF_COOKIE];
  const header = req.headers["x-csrf-token"];
  if (!cookie || typeof header !== "string" || header !== cookie) {
    throw forbidden("Не пройдена проверка CSRF", "CSRF");
  }
}

function secureRequest(req: FastifyRequest): boolean {
  return req.protocol === "https";
}

/** Web clients keep the refresh token in an httpOnly cookie and get a readable CSRF cookie beside it. */
export function setWebCookies(req: FastifyRequest, reply: FastifyReply, refreshToken: string, remember: boolean, ttlSec: number): void {
  const maxAge = remember ? ttlSec : undefined;
  const secure = secureRequest(req);
  reply.setCookie(REFRESH_COOKIE, refreshToken, { httpOnly: true, sameSite: "lax", secure, path: "/api/auth", maxAge });
  reply.setCookie(CSRF_COOKIE, newToken(), { httpOnly: false, sameSite: "lax", secure, path: "/", maxAge });
}

export function clearWebCookies(reply: FastifyReply): void {
  reply.clearCookie(REFRESH_COOKIE, { path: "/api/auth" });
  reply.clearCookie(CSRF_COOKIE, { path: "/" });
}
