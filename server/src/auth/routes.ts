import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { randomInt, timingSafeEqual } from "node:crypto";
import {
  type AuthResult,
  changePasswordSchema,
  confirmRegistrationSchema,
  deleteAccountSchema,
  forgotPasswordSchema,
  loginSchema,
  logoutSchema,
  refreshSchema,
  registerSchema,
  resendCodeSchema,
  resetPasswordSchema,
  type Session,
  type SessionPlatform,
} from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { badRequest, conflict, HttpError, notFound, parse, unauthorized } from "../http/errors.ts";
import { deleteAccount } from "../users/account.ts";
import { findUser, userRecord, type UserRow } from "../users/views.ts";
import { RateLimiter } from "../http/limiter.ts";
import { iso, newId, newToken, sha256 } from "../util.ts";
import { deviceNameFromUserAgent } from "./device.ts";
import {
  checkCsrf,
  clearWebCookies,
  createSession,
  endSession,
  REFRESH_COOKIE,
  requireCaller,
  rotateRefreshToken,
  sessionOfRefreshToken,
  setWebCookies,
} from "./sessions.ts";

const CODE_TTL_MS = 10 * 60_000;
const CODE_ATTEMPTS = 5;
const RESET_TTL_MS = 60 * 60_000;
/** How long an unconfirmed sign-up holds its e-mail (resending the code does not extend it). */
const PENDING_TTL_MS = 24 * 3600_000;
const TOO_MANY_SIGN_INS = "Слишком много неудачных попыток входа, попробуйте позже";
const TOO_MANY_MAILS = "Слишком много писем на этот адрес, попробуйте позже";

interface PendingRow {
  email: string;
  username: string;
  display_name: string;
  password_hash: string;
  code_hash: string;
  code_expires_at: number;
  attempts: number;
}

const codeHash = (email: string, code: string) => sha256(`${email}:${code}`);

function sameText(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

export function authRoutes(http: FastifyInstance, ctx: Ctx): void {
  // Failed sign-ins per account and (more loosely) per network address; mails per recipient.
  const failedByAccount = new RateLimiter(10, 15 * 60_000);
  const failedByAddress = new RateLimiter(100, 15 * 60_000);
  const mailsSent = new RateLimiter(5, 15 * 60_000);
  const emailTaken = (email: string) => ctx.sql("SELECT 1 FROM users WHERE email = ?").get(email) !== undefined;
  const usernameTaken = (username: string) => ctx.sql("SELECT 1 FROM users WHERE username = ?").get(username) !== undefined;

  async function sendCode(email: string): Promise<void> {
    const ticket = mailsSent.take(email);
    if (ticket === null) throw new HttpError(429, TOO_MANY_MAILS, "TOO_MANY_MAILS", mailsSent.retryAfterSec(email));
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    try {
      await ctx.mailer.send({
        to: email,
        subject: "Код подтверждения Ombrix",
        text: `Ваш код подтверждения: ${code}\nКод действует 10 минут.`,
        code,
        token: null,
      });
    } catch (error) {
      // A mail that never left neither counts against the address nor replaces the code already sent.
      mailsSent.release(email, ticket);
      throw error;
    }
    ctx
      .sql("UPDATE pending_registrations SET code_hash = ?, code_expires_at = ?, attempts = 0 WHERE email = ?")
      .run(codeHash(email, code), Date.now() + CODE_TTL_MS, email);
  }

  /** Opens a session and answers with the tokens: in the body for native clients, in cookies for the web. */
  function signIn(
    req: FastifyRequest,
    reply: FastifyReply,
    user: UserRow,
    device: { deviceName?: string; platform: SessionPlatform; remember: boolean },
  ): AuthResult {
    const { sessionId, refreshToken } = createSession(ctx, user.id, {
      deviceName: device.deviceName || deviceNameFromUserAgent(req.headers["user-agent"]),
      platform: device.platform,
      remember: device.remember,
    });
    const accessToken = ctx.tokens.issue(user.id, sessionId);
    if (device.platform === "web") {
      setWebCookies(req, reply, refreshToken, device.remember, ctx.config.refreshTokenTtlSec);
      return { accessToken, user: userRecord(user) };
    }
    return { accessToken, refreshToken, user: userRecord(user) };
  }

  /** The sign-up waiting for its code under `email`, unless its day has run out. */
  const pendingSignUp = (email: string) =>
    ctx.sql<PendingRow>("SELECT * FROM pending_registrations WHERE email = ? AND created_at > ?").get(email, Date.now() - PENDING_TTL_MS);
  const signUpPending = () =>
    conflict("Регистрация с этим e-mail уже начата: повторите её с тем же паролем или попробуйте через сутки", "REGISTRATION_PENDING");

  http.post("/api/auth/register", async (req) => {
    const body = parse(registerSchema, req.body);
    if (emailTaken(body.email)) throw conflict("Этот e-mail уже зарегистрирован", "EMAIL_TAKEN");
    if (usernameTaken(body.username)) throw conflict("Это имя пользователя уже занято", "USERNAME_TAKEN");
    // A waiting sign-up keeps its password: whoever confirms with the mailed code gets the account with
    // it. Only someone who knows that password may send the form again (to change the names).
    const pending = pendingSignUp(body.email);
    /** The password hash of a sign-up this request began, which a failed mail takes back. */
    let begun: string | null = null;
    if (pending) {
      if (!(await ctx.passwords.verify(pending.password_hash, body.password))) throw signUpPending();
      const kept = ctx
        .sql("UPDATE pending_registrations SET username = ?, display_name = ? WHERE email = ? AND password_hash = ?")
        .run(body.username, body.displayName, body.email, pending.password_hash);
      if (kept.changes === 0) throw signUpPending();
    } else {
      const passwordHash = await ctx.passwords.hash(body.password);
      // Only an expired sign-up is replaced; one that arrived during the slow hash is kept.
      const started = ctx
        .sql(
          `INSERT INTO pending_registrations (email, username, display_name, password_hash, code_hash, code_expires_at, created_at)
           VALUES (?, ?, ?, ?, '', 0, ?)
           ON CONFLICT(email) DO UPDATE SET username = excluded.username, display_name = excluded.display_name,
             password_hash = excluded.password_hash, code_hash = '', code_expires_at = 0, attempts = 0, created_at = excluded.created_at
           WHERE pending_registrations.created_at <= ?`,
        )
        .run(body.email, body.username, body.displayName, passwordHash, Date.now(), Date.now() - PENDING_TTL_MS);
      if (started.changes === 0) throw signUpPending();
      begun = passwordHash;
    }
    try {
      await sendCode(body.email);
    } catch (error) {
      // Without its code the sign-up would hold the e-mail for a day; sending the form again starts anew.
      if (begun) ctx.sql("DELETE FROM pending_registrations WHERE email = ? AND password_hash = ?").run(body.email, begun);
      throw error;
    }
    return { ok: true, email: body.email };
  });

  http.post("/api/auth/register/resend", async (req) => {
    const body = parse(resendCodeSchema, req.body);
    if (!pendingSignUp(body.email)) {
      throw notFound("Регистрация не найдена, начните заново", "REGISTRATION_NOT_FOUND");
    }
    await sendCode(body.email);
    return { ok: true };
  });

  http.post("/api/auth/register/confirm", async (req, reply) => {
    const body = parse(confirmRegistrationSchema, req.body);
    const pending = pendingSignUp(body.email);
    if (!pending) throw notFound("Регистрация не найдена, начните заново", "REGISTRATION_NOT_FOUND");
    if (pending.attempts >= CODE_ATTEMPTS) throw new HttpError(429, "Слишком много попыток, запросите новый код", "TOO_MANY_ATTEMPTS");
    if (pending.code_expires_at <= Date.now()) throw badRequest("Срок действия кода истёк, запросите новый", "CODE_EXPIRED");
    if (!sameText(pending.code_hash, codeHash(body.email, body.code))) {
      ctx.sql("UPDATE pending_registrations SET attempts = attempts + 1 WHERE email = ?").run(body.email);
      throw badRequest("Неверный код", "CODE_INVALID");
    }
    if (emailTaken(pending.email)) throw conflict("Этот e-mail уже зарегистрирован", "EMAIL_TAKEN");
    if (usernameTaken(pending.username)) throw conflict("Это имя пользователя уже занято", "USERNAME_TAKEN");
    const id = newId();
    ctx.tx(() => {
      ctx
        .sql("INSERT INTO users (id, email, username, display_name, password_hash, created_at) VALUES (?, ?, ?, ?, ?, ?)")
        .run(id, pending.email, pending.username, pending.display_name, pending.password_hash, Date.now());
      ctx.sql("DELETE FROM pending_registrations WHERE email = ?").run(pending.email);
    });
    const user = findUser(ctx, id);
    if (!user) throw new Error("new user missing");
    reply.code(201);
    return signIn(req, reply, user, { deviceName: body.deviceName, platform: body.platform, remember: true });
  });

  http.post("/api/auth/login", async (req, reply) => {
    const body = parse(loginSchema, req.body);
    // "name@host" is an e-mail; "name" or "@name" a username.
    const identifier = body.identifier.toLowerCase();
    const byEmail = /^[^@]+@/.test(identifier);
    const user = ctx
      .sql<UserRow>(`SELECT * FROM users WHERE ${byEmail ? "email" : "username"} = ?`)
      .get(byEmail ? identifier : identifier.replace(/^@/, ""));
    // One allowance per account, whichever of its names is used; unknown names count by the name.
    const account = user ? `user:${user.id}` : `name:${identifier.replace(/^@/, "")}`;
    // The attempt is counted before the slow check and taken back only if it succeeds, so guesses sent
    // at once cannot all be checked before the first failure is counted.
    const byAccount = failedByAccount.take(account);
    const byAddress = byAccount === null ? null : failedByAddress.take(req.ip);
    if (byAccount === null || byAddress === null) {
      if (byAccount !== null) failedByAccount.release(account, byAccount);
      throw new HttpError(429, TOO_MANY_SIGN_INS, "TOO_MANY_ATTEMPTS");
    }
    const ok = user ? await ctx.passwords.verify(user.password_hash, body.password) : await ctx.passwords.verifyNothing(body.password);
    if (!user || !ok) throw unauthorized("Неверный логин или пароль", "INVALID_CREDENTIALS");
    failedByAccount.clear(account);
    failedByAddress.release(req.ip, byAddress);
    return signIn(req, reply, user, { deviceName: body.deviceName, platform: body.platform, remember: body.remember ?? true });
  });

  /** The refresh token of the request: the body's, or else the cookie's, which must come with the CSRF header. */
  function presentedRefreshToken(req: FastifyRequest, bodyToken: string | undefined): { token: string | undefined; fromCookie: boolean } {
    if (bodyToken) return { token: bodyToken, fromCookie: false };
    const cookie = req.cookies[REFRESH_COOKIE];
    if (!cookie) return { token: undefined, fromCookie: false };
    checkCsrf(req);
    return { token: cookie, fromCookie: true };
  }

  http.post("/api/auth/refresh", async (req, reply) => {
    const body = parse(refreshSchema, req.body);
    const { token, fromCookie } = presentedRefreshToken(req, body.refreshToken);
    if (!token) throw unauthorized("Сессия истекла, войдите заново", "REFRESH_MISSING");
    let rotated;
    try {
      rotated = rotateRefreshToken(ctx, token);
    } catch (error) {
      if (fromCookie) clearWebCookies(reply);
      throw error;
    }
    const user = findUser(ctx, rotated.userId);
    if (!user) throw unauthorized("Сессия истекла, войдите заново", "REFRESH_INVALID");
    const accessToken = ctx.tokens.issue(user.id, rotated.sessionId);
    if (fromCookie) {
      const remember = ctx.sql<{ remember: number }>("SELECT remember FROM sessions WHERE id = ?").get(rotated.sessionId)?.remember === 1;
      setWebCookies(req, reply, rotated.refreshToken, remember, ctx.config.refreshTokenTtlSec);
      return { accessToken, user: userRecord(user) };
    }
    return { accessToken, refreshToken: rotated.refreshToken, user: userRecord(user) };
  });

  http.post("/api/auth/logout", async (req, reply) => {
    const body = parse(logoutSchema, req.body);
    const { token, fromCookie } = presentedRefreshToken(req, body.refreshToken);
    const sessionId = token ? sessionOfRefreshToken(ctx, token) : null;
    if (sessionId) endSession(ctx, sessionId);
    if (fromCookie || body.platform === "web") clearWebCookies(reply);
    return { ok: true };
  });

  http.get("/api/auth/sessions", async (req) => {
    const caller = requireCaller(ctx, req);
    const rows = ctx
      .sql<{ id: string; device_name: string; platform: SessionPlatform; last_used_at: number }>(
        "SELECT id, device_name, platform, last_used_at FROM sessions WHERE user_id = ? ORDER BY last_used_at DESC",
      )
      .all(caller.userId);
    return rows.map(
      (r): Session => ({ id: r.id, deviceName: r.device_name, platform: r.platform, lastUsedAt: iso(r.last_used_at), current: r.id === caller.sessionId }),
    );
  });

  /** Ends every session of the user except `keep`; their devices are told and disconnected. */
  function endOtherSessions(userId: string, keep: string | null): number {
    const others = ctx.sql<{ id: string }>("SELECT id FROM sessions WHERE user_id = ? AND id IS NOT ?").all(userId, keep);
    for (const s of others) endSession(ctx, s.id);
    return others.length;
  }

  http.delete<{ Params: { id: string } }>("/api/auth/sessions/:id", async (req) => {
    const caller = requireCaller(ctx, req);
    const owner = ctx.sql<{ user_id: string }>("SELECT user_id FROM sessions WHERE id = ?").get(req.params.id);
    if (!owner || owner.user_id !== caller.userId) throw notFound("Сессия не найдена", "SESSION_NOT_FOUND");
    if (req.params.id === caller.sessionId) throw badRequest("Текущую сессию завершает выход из аккаунта", "CURRENT_SESSION");
    endSession(ctx, req.params.id);
    ctx.hub.toUser(caller.userId, "session:revoked", { sessionId: req.params.id });
    return { ok: true };
  });

  http.post("/api/auth/sessions/revoke-all", async (req) => {
    const caller = requireCaller(ctx, req);
    return { count: endOtherSessions(caller.userId, caller.sessionId) };
  });

  http.post("/api/auth/password/forgot", async (req) => {
    const body = parse(forgotPasswordSchema, req.body);
    const user = ctx.sql<{ id: string }>("SELECT id FROM users WHERE email = ?").get(body.email);
    // The same answer whether or not the account exists, and when the mail limit is reached.
    const ticket = user ? mailsSent.take(body.email) : null;
    if (user && ticket !== null) {
      const token = newToken();
      try {
        await ctx.mailer.send({
          to: body.email,
          subject: "Сброс пароля Ombrix",
          text: `Чтобы задать новый пароль, откройте ссылку (действует один час):\n${ctx.config.publicUrl}/?token=${token}`,
          code: null,
          token,
        });
      } catch (error) {
        // As with codes: a link that never left leaves the one mailed before valid.
        mailsSent.release(body.email, ticket);
        throw error;
      }
      ctx.tx(() => {
        ctx.sql("DELETE FROM password_resets WHERE user_id = ?").run(user.id);
        ctx.sql("INSERT INTO password_resets (hash, user_id, expires_at) VALUES (?, ?, ?)").run(sha256(token), user.id, Date.now() + RESET_TTL_MS);
      });
    }
    return { ok: true };
  });

  http.post("/api/auth/password/reset", async (req) => {
    const body = parse(resetPasswordSchema, req.body);
    const row = ctx.sql<{ user_id: string; expires_at: number }>("SELECT user_id, expires_at FROM password_resets WHERE hash = ?").get(sha256(body.token));
    if (!row || row.expires_at <= Date.now()) throw badRequest("Ссылка для сброса пароля недействительна или устарела", "RESET_INVALID");
    const passwordHash = await ctx.passwords.hash(body.password);
    ctx.tx(() => {
      ctx.sql("UPDATE users SET password_hash = ? WHERE id = ?").run(passwordHash, row.user_id);
      ctx.sql("DELETE FROM password_resets WHERE user_id = ?").run(row.user_id);
    });
    // Whoever knew the old password is signed out everywhere.
    endOtherSessions(row.user_id, null);
    return { ok: true };
  });

  http.patch("/api/auth/password", async (req) => {
    const caller = requireCaller(ctx, req);
    const body = parse(changePasswordSchema, req.body);
    const user = findUser(ctx, caller.userId);
    if (!user || !(await ctx.passwords.verify(user.password_hash, body.currentPassword))) {
      throw badRequest("Неверный текущий пароль", "WRONG_PASSWORD");
    }
    ctx.sql("UPDATE users SET password_hash = ? WHERE id = ?").run(await ctx.passwords.hash(body.newPassword), caller.userId);
    endOtherSessions(caller.userId, caller.sessionId);
    return { ok: true };
  });

  http.delete("/api/auth/account", async (req, reply) => {
    const caller = requireCaller(ctx, req);
    const body = parse(deleteAccountSchema, req.body);
    const user = findUser(ctx, caller.userId);
    if (!user || !(await ctx.passwords.verify(user.password_hash, body.password))) throw badRequest("Неверный пароль", "WRONG_PASSWORD");
    deleteAccount(ctx, caller.userId);
    clearWebCookies(reply);
    return { ok: true };
  });
}
