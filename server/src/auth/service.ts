import { randomInt } from "node:crypto";
import type { Session, SessionPlatform, User } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import type { Events } from "../events.ts";
import type { Repos, UserRow } from "../storage/index.ts";
import { badRequest, conflict, HttpError, notFound, unauthorized } from "../http/errors.ts";
import { iso, newId, newToken, sha256 } from "../util.ts";
import { say, textIn, type Language, type Wording } from "../texts/catalogue.ts";
import { deleteAccount, userRecord } from "../users/service.ts";
import type { Mail } from "../mail/mailer.ts";
import { codeHash, codeRefusal, refreshVerdict } from "./access.ts";

const CODE_TTL_MS = 10 * 60_000;
const RESET_TTL_MS = 60 * 60_000;
/** How long an unconfirmed sign-up holds its e-mail (resending the code does not extend it). */
const PENDING_TTL_MS = 24 * 3600_000;
const LAST_USED_STEP_MS = 60_000;
const REFRESH_REFUSED = say("sessionExpired");

export interface Caller {
  userId: string;
  sessionId: string;
}

export interface Device {
  deviceName: string;
  platform: SessionPlatform;
  remember: boolean;
}

/** A new session: its tokens, and the account for the answer. */
export interface SignedIn {
  accessToken: string;
  refreshToken: string;
  user: User;
}

const emailTaken = () => conflict(say("emailTaken"), "EMAIL_TAKEN");
const usernameTaken = () => conflict(say("usernameTaken"), "USERNAME_TAKEN");
const signUpPending = () =>
  conflict(say("registrationPending"), "REGISTRATION_PENDING");
const accountDisabled = () => new HttpError(403, say("accountDisabled"), "ACCOUNT_DISABLED");
const signUpMissing = () => notFound(say("registrationNotFound"), "REGISTRATION_NOT_FOUND");

/** Ends a session: its tokens stop working at once and its open connections are told and dropped. */
async function endSession(ctx: Ctx, repos: Repos, events: Events, sessionId: string): Promise<void> {
  await repos.sessions.delete(sessionId);
  ctx.sessionCache.forgetSession(sessionId);
  events.endSession(sessionId);
}

/** Ends every session of the user except `keep`; their devices are told and disconnected. */
async function endOtherSessions(ctx: Ctx, repos: Repos, events: Events, userId: string, keep: string | null): Promise<number> {
  const others = (await repos.sessions.ofUser(userId)).filter((s) => s.id !== keep);
  for (const s of others) await endSession(ctx, repos, events, s.id);
  return others.length;
}

async function issueRefreshToken(ctx: Ctx, repos: Repos, sessionId: string, now: number): Promise<string> {
  const token = newToken();
  await repos.sessions.insertRefresh({ hash: sha256(token), session_id: sessionId, expires_at: now + ctx.config.refreshTokenTtlSec * 1000 });
  return token;
}

/**
 * The caller a verified access token names, when it is remembered and needs no write: the common case,
 * answered without touching the storage. Undefined means "ask `authenticate`".
 */
export function rememberedCaller(ctx: Ctx, token: string | undefined, now = Date.now()): Caller | null | undefined {
  if (!token) return null;
  const entry = ctx.sessionCache.get(token, now);
  if (!entry || now - entry.lastUsedAt > LAST_USED_STEP_MS) return undefined;
  return { userId: entry.userId, sessionId: entry.sessionId };
}

/** The caller of a bearer-authenticated request or socket; the session must still exist. */
export async function authenticate(ctx: Ctx, token: string | undefined): Promise<Caller | null> {
  const remembered = rememberedCaller(ctx, token);
  if (remembered !== undefined) return remembered;
  const now = Date.now();
  let entry = ctx.sessionCache.get(token!, now);
  if (!entry) {
    const claims = ctx.tokens.read(token!, now);
    if (!claims) return null;
    const session = await ctx.unit((repos) => repos.sessions.byId(claims.sessionId));
    if (!session || session.user_id !== claims.userId) return null;
    entry = { userId: claims.userId, sessionId: claims.sessionId, expiresAt: claims.expiresAt, checkedAt: now, lastUsedAt: session.last_used_at };
    ctx.sessionCache.set(token!, entry);
  }
  if (now - entry.lastUsedAt > LAST_USED_STEP_MS) {
    const sessionId = entry.sessionId;
    await ctx.unit((repos) => repos.sessions.touch(sessionId, now));
    entry.lastUsedAt = now;
  }
  return { userId: entry.userId, sessionId: entry.sessionId };
}

/**
 * Of the sessions this server serves, those another process (the administrator) ended: forgotten here
 * and their connections told and dropped. Returns their ids.
 */
export const dropSessionsEndedElsewhere = (ctx: Ctx, sessionIds: Iterable<string>) =>
  ctx.unit(async (repos, events) => {
    const gone: string[] = [];
    for (const id of new Set(sessionIds)) {
      if (await repos.sessions.byId(id)) continue;
      ctx.sessionCache.forgetSession(id);
      events.endSession(id);
      gone.push(id);
    }
    return gone;
  });

export function authService(ctx: Ctx) {
  // Failed sign-ins per account and (more loosely) per network address; mails per recipient.
  const failedByAccount = ctx.limiters("sign-in:account", 10, 15 * 60_000);
  const failedByAddress = ctx.limiters("sign-in:address", 100, 15 * 60_000);
  const mailsSent = ctx.limiters("mails", 5, 15 * 60_000);

  /**
   * Sends a mail under the address's mail allowance. A mail that never left neither counts against the
   * address nor changes what is stored, so the code or link mailed before stays valid.
   */
  async function mailUnderLimit(to: string, mail: Omit<Mail, "to">): Promise<boolean> {
    const ticket = await mailsSent.take(to);
    if (ticket === null) return false;
    try {
      await ctx.mailer.send({ to, ...mail });
    } catch (error) {
      await mailsSent.release(to, ticket);
      throw error;
    }
    return true;
  }

  /** Mails a new registration code, written in `language` (that of the form that asked for it). */
  async function sendCode(email: string, language: Language): Promise<void> {
    const code = String(randomInt(0, 1_000_000)).padStart(6, "0");
    const mail = { subject: textIn(language, "codeMailSubject"), text: textIn(language, "codeMailText", { code }), code, token: null };
    if (!(await mailUnderLimit(email, mail))) {
      throw new HttpError(429, say("tooManyMails"), "TOO_MANY_MAILS", await mailsSent.retryAfterSec(email));
    }
    await ctx.unit((repos) => repos.users.setSignUpCode(email, codeHash(email, code), Date.now() + CODE_TTL_MS));
  }

  /** Opens a session for the account. */
  async function openSession(repos: Repos, user: UserRow, device: Device): Promise<SignedIn> {
    const id = newId();
    const now = Date.now();
    await repos.sessions.insert({
      id,
      user_id: user.id,
      device_name: device.deviceName,
      platform: device.platform,
      remember: device.remember ? 1 : 0,
      created_at: now,
      last_used_at: now,
    });
    const refreshToken = await issueRefreshToken(ctx, repos, id, now);
    return { accessToken: ctx.tokens.issue(user.id, id), refreshToken, user: userRecord(user) };
  }

  /** The sign-up waiting for its code under `email`, unless its day has run out. */
  const pendingSignUp = (repos: Repos, email: string) => repos.users.pendingSignUp(email, Date.now() - PENDING_TTL_MS);

  /** The account must not exist yet under either name. */
  const checkFree = async (repos: Repos, email: string, username: string) => {
    if (await repos.users.byEmail(email)) throw emailTaken();
    if (await repos.users.byUsername(username)) throw usernameTaken();
  };

  /** Checks the password of the caller's account; a wrong one is 400, so clients do not take it for an expired token. */
  const checkPassword = async (userId: string, password: string, wording: Wording) => {
    const user = await ctx.unit((repos) => repos.users.byId(userId));
    if (!user || !(await ctx.passwords.verify(user.password_hash, password))) throw badRequest(wording, "WRONG_PASSWORD");
  };

  return {
    /** Accounts made by hand (the demo, the administrator), without a mailed code: all of them or none. */
    async createAccounts(people: ReadonlyArray<{ email: string; username: string; displayName: string; password: string }>): Promise<UserRow[]> {
      const hashes = await Promise.all(people.map((p) => ctx.passwords.hash(p.password)));
      return ctx.unit(async (repos) => {
        const made: UserRow[] = [];
        for (const [i, p] of people.entries()) {
          await checkFree(repos, p.email, p.username);
          const id = newId();
          await repos.users.insert({ id, email: p.email, username: p.username, display_name: p.displayName, password_hash: hashes[i]!, created_at: Date.now() });
          const user = await repos.users.byId(id);
          if (!user) throw new Error("new user missing");
          made.push(user);
        }
        return made;
      });
    },

    async register(body: { email: string; username: string; displayName: string; password: string }, language: Language): Promise<void> {
      const pending = await ctx.unit(async (repos) => {
        await checkFree(repos, body.email, body.username);
        return pendingSignUp(repos, body.email);
      });
      // A waiting sign-up keeps its password: whoever confirms with the mailed code gets the account with
      // it. Only someone who knows that password may send the form again (to change the names).
      /** The password hash of the sign-up this request began, which a failed mail takes back. */
      let begun: string | null = null;
      if (pending) {
        if (!(await ctx.passwords.verify(pending.password_hash, body.password))) throw signUpPending();
        const kept = await ctx.unit((repos) => repos.users.renameSignUp(body.email, pending.password_hash, body.username, body.displayName));
        if (!kept) throw signUpPending();
      } else {
        const passwordHash = await ctx.passwords.hash(body.password);
        const now = Date.now();
        // Only an expired sign-up is replaced; one that arrived during the slow hash is kept.
        const started = await ctx.unit((repos) =>
          repos.users.startSignUp(
            { email: body.email, username: body.username, display_name: body.displayName, password_hash: passwordHash, created_at: now },
            now - PENDING_TTL_MS,
          ),
        );
        if (!started) throw signUpPending();
        begun = passwordHash;
      }
      try {
        await sendCode(body.email, language);
      } catch (error) {
        // Without its code the sign-up would hold the address for a day; sending the form again starts anew.
        const withdrawn = begun;
        if (withdrawn) await ctx.unit((repos) => repos.users.withdrawSignUp(body.email, withdrawn));
        throw error;
      }
    },

    async resendCode(email: string, language: Language): Promise<void> {
      if (!(await ctx.unit((repos) => pendingSignUp(repos, email)))) throw signUpMissing();
      await sendCode(email, language);
    },

    confirm: (email: string, code: string, device: Device) =>
      ctx.unit(async (repos) => {
        const pending = await pendingSignUp(repos, email);
        if (!pending) throw signUpMissing();
        const refusal = codeRefusal(pending, code, Date.now());
        if (refusal === "TOO_MANY_ATTEMPTS") throw new HttpError(429, say("tooManyCodeAttempts"), refusal);
        if (refusal === "CODE_EXPIRED") throw badRequest(say("codeExpired"), refusal);
        if (refusal === "CODE_INVALID") {
          await repos.users.countSignUpAttempt(email);
          return { refused: true as const };
        }
        await checkFree(repos, pending.email, pending.username);
        const id = newId();
        await repos.users.insert({ id, email: pending.email, username: pending.username, display_name: pending.display_name, password_hash: pending.password_hash, created_at: Date.now() });
        await repos.users.deleteSignUp(pending.email);
        const user = await repos.users.byId(id);
        if (!user) throw new Error("new user missing");
        return { refused: false as const, signedIn: await openSession(repos, user, device) };
      }).then((outcome) => {
        // The wrong try is counted (committed) before it is refused.
        if (outcome.refused) throw badRequest(say("codeInvalid"), "CODE_INVALID");
        return outcome.signedIn;
      }),

    async login(identifier: string, password: string, address: string, device: Device): Promise<SignedIn> {
      // "name@host" is an e-mail; "name" or "@name" a username.
      const name = identifier.toLowerCase();
      const byEmail = /^[^@]+@/.test(name);
      const user = await ctx.unit((repos) => (byEmail ? repos.users.byEmail(name) : repos.users.byUsername(name.replace(/^@/, ""))));
      // One allowance per account, whichever of its names is used; unknown names count by the name.
      const account = user ? `user:${user.id}` : `name:${name.replace(/^@/, "")}`;
      // The attempt is counted before the slow check and taken back only if it succeeds, so guesses sent
      // at once cannot all be checked before the first failure is counted.
      const byAccount = await failedByAccount.take(account);
      const byAddress = byAccount === null ? null : await failedByAddress.take(address);
      if (byAccount === null || byAddress === null) {
        if (byAccount !== null) await failedByAccount.release(account, byAccount);
        ctx.metrics.signInFailed("limited");
        throw new HttpError(429, say("tooManySignIns"), "TOO_MANY_ATTEMPTS");
      }
      const ok = user ? await ctx.passwords.verify(user.password_hash, password) : await ctx.passwords.verifyNothing(password);
      if (!user || !ok) {
        ctx.metrics.signInFailed("credentials");
        throw unauthorized(say("invalidCredentials"), "INVALID_CREDENTIALS");
      }
      await failedByAccount.clear(account);
      await failedByAddress.release(address, byAddress);
      // Told only to whoever knows the password, so the state of an account does not leak.
      if (user.disabled_at !== null) throw accountDisabled();
      return ctx.unit(async (repos) => {
        const now = await repos.users.byId(user.id);
        if (!now || now.disabled_at !== null) throw accountDisabled();
        return openSession(repos, now, device);
      });
    },

    /**
     * Exchanges a refresh token for a new one. A token exchanged earlier and presented after the grace
     * period ends the whole session.
     */
    async refresh(token: string): Promise<SignedIn & { remember: boolean }> {
      const now = Date.now();
      const hash = sha256(token);
      const outcome = await ctx.unit(async (repos, events) => {
        const row = await repos.sessions.refreshByHash(hash);
        const verdict = refreshVerdict(row, now, ctx.config.refreshGraceMs);
        const session = row && verdict !== "invalid" ? await repos.sessions.byId(row.session_id) : undefined;
        if (!row || !session) throw unauthorized(REFRESH_REFUSED, "REFRESH_INVALID");
        if (verdict === "leaked") {
          await endSession(ctx, repos, events, session.id);
          return null;
        }
        // Repeated within the grace: one more token is issued beside the earlier successor, so whichever
        // the client ends up keeping works.
        if (verdict === "fresh") await repos.sessions.markRotated(hash, now);
        // Retired tokens stay until they expire, so that a late reuse is still recognised.
        await repos.sessions.dropExpiredRefresh(session.id, now);
        await repos.sessions.touch(session.id, now);
        const user = await repos.users.byId(session.user_id);
        if (!user || user.disabled_at !== null) throw unauthorized(REFRESH_REFUSED, "REFRESH_INVALID");
        const refreshToken = await issueRefreshToken(ctx, repos, session.id, now);
        return { accessToken: ctx.tokens.issue(user.id, session.id), refreshToken, user: userRecord(user), remember: session.remember === 1 };
      });
      if (!outcome) throw unauthorized(REFRESH_REFUSED, "REFRESH_REUSED");
      return outcome;
    },

    logout: (token: string | undefined) =>
      ctx.unit(async (repos, events) => {
        const row = token ? await repos.sessions.refreshByHash(sha256(token)) : undefined;
        if (row) await endSession(ctx, repos, events, row.session_id);
      }),

    sessions: (caller: Caller) =>
      ctx.unit(async (repos) =>
        (await repos.sessions.ofUser(caller.userId)).map(
          (r): Session => ({ id: r.id, deviceName: r.device_name, platform: r.platform, lastUsedAt: iso(r.last_used_at), current: r.id === caller.sessionId }),
        ),
      ),

    revokeSession: (caller: Caller, sessionId: string) =>
      ctx.unit(async (repos, events) => {
        const session = await repos.sessions.byId(sessionId);
        if (!session || session.user_id !== caller.userId) throw notFound(say("sessionNotFound"), "SESSION_NOT_FOUND");
        if (sessionId === caller.sessionId) throw badRequest(say("currentSession"), "CURRENT_SESSION");
        await endSession(ctx, repos, events, sessionId);
        events.toUser(caller.userId, "session:revoked", { sessionId });
      }),

    revokeOthers: (caller: Caller) => ctx.unit((repos, events) => endOtherSessions(ctx, repos, events, caller.userId, caller.sessionId)),

    /** Mails a reset link, written in `language` (that of the form that asked for it). */
    async forgotPassword(email: string, language: Language): Promise<void> {
      const user = await ctx.unit((repos) => repos.users.byEmail(email));
      // The same answer whether or not the account exists, and when the mail limit is reached.
      if (!user) return;
      const token = newToken();
      const link = `${ctx.config.publicUrl}/?token=${token}`;
      const mail = { subject: textIn(language, "resetMailSubject"), text: textIn(language, "resetMailText", { link }), code: null, token };
      const sent = await mailUnderLimit(email, mail);
      if (sent) await ctx.unit((repos) => repos.sessions.replaceReset(user.id, sha256(token), Date.now() + RESET_TTL_MS));
    },

    async resetPassword(token: string, password: string): Promise<void> {
      const hash = sha256(token);
      const row = await ctx.unit((repos) => repos.sessions.resetByHash(hash));
      if (!row || row.expires_at <= Date.now()) throw badRequest(say("resetInvalid"), "RESET_INVALID");
      const passwordHash = await ctx.passwords.hash(password);
      await ctx.unit(async (repos, events) => {
        await repos.users.setPassword(row.user_id, passwordHash);
        await repos.sessions.deleteResets(row.user_id);
        // Whoever knew the old password is signed out everywhere.
        await endOtherSessions(ctx, repos, events, row.user_id, null);
      });
    },

    async changePassword(caller: Caller, current: string, next: string): Promise<void> {
      await checkPassword(caller.userId, current, say("wrongCurrentPassword"));
      const passwordHash = await ctx.passwords.hash(next);
      await ctx.unit(async (repos, events) => {
        await repos.users.setPassword(caller.userId, passwordHash);
        await endOtherSessions(ctx, repos, events, caller.userId, caller.sessionId);
      });
    },

    /** The account named by its e-mail or username (with or without "@"), for the administrator. */
    findAccount: (name: string) =>
      ctx.unit(async (repos) => {
        const lower = name.toLowerCase();
        return /^[^@]+@/.test(lower) ? repos.users.byEmail(lower) : repos.users.byUsername(lower.replace(/^@/, ""));
      }),

    /** A one-time password-reset link for the account, as the forgotten-password mail carries. */
    async resetLink(userId: string): Promise<string> {
      const token = newToken();
      await ctx.unit((repos) => repos.sessions.replaceReset(userId, sha256(token), Date.now() + RESET_TTL_MS));
      return `${ctx.config.publicUrl}/?token=${token}`;
    },

    /** Sets the password by the administrator's hand; every session of the account ends. */
    async setPassword(userId: string, password: string): Promise<number> {
      const passwordHash = await ctx.passwords.hash(password);
      return ctx.unit(async (repos, events) => {
        await repos.users.setPassword(userId, passwordHash);
        await repos.sessions.deleteResets(userId);
        return endOtherSessions(ctx, repos, events, userId, null);
      });
    },

    /** Disables the account (every session ends at once and no sign-in opens a new one) or enables it again. */
    setDisabled: (userId: string, disabled: boolean) =>
      ctx.unit(async (repos, events) => {
        await repos.users.setDisabled(userId, disabled ? Date.now() : null);
        return disabled ? endOtherSessions(ctx, repos, events, userId, null) : 0;
      }),

    sessionsOf: (userId: string) => ctx.unit((repos) => repos.sessions.ofUser(userId)),

    /** Ends sessions by the administrator's hand: one by its id, or all of an account. */
    endSessions: (which: { sessionId: string } | { userId: string }) =>
      ctx.unit(async (repos, events) => {
        if ("userId" in which) return endOtherSessions(ctx, repos, events, which.userId, null);
        if (!(await repos.sessions.byId(which.sessionId))) throw notFound(say("sessionNotFound"), "SESSION_NOT_FOUND");
        await endSession(ctx, repos, events, which.sessionId);
        return 1;
      }),

    async deleteAccount(caller: Caller, password: string): Promise<void> {
      await checkPassword(caller.userId, password, say("wrongPassword"));
      await deleteAccount(ctx, caller.userId);
    },
  };
}

export type AuthService = ReturnType<typeof authService>;
