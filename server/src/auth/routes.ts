import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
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
  type SessionPlatform,
} from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { parse, unauthorized } from "../http/errors.ts";
import { languageFromHeader, say } from "../texts/catalogue.ts";
import { callerOf } from "../http/authenticate.ts";
import { checkCsrf, clearWebCookies, REFRESH_COOKIE, setWebCookies } from "./cookies.ts";
import { deviceNameFromUserAgent } from "./device.ts";
import { authService, type SignedIn } from "./service.ts";

export function authRoutes(http: FastifyInstance, ctx: Ctx): void {
  const auth = authService(ctx);
  const ok = { ok: true } as const;

  /** Mails are written in the language of the form that asked for them. */
  const formLanguage = (req: FastifyRequest) => languageFromHeader(req.headers["accept-language"]);

  const device = (req: FastifyRequest, given: { deviceName?: string; platform: SessionPlatform; remember?: boolean }) => ({
    deviceName: given.deviceName || deviceNameFromUserAgent(req.headers["user-agent"]),
    platform: given.platform,
    remember: given.remember ?? true,
  });

  /** The tokens go in the body for native clients, in cookies for the web. */
  const answer = (req: FastifyRequest, reply: FastifyReply, signedIn: SignedIn, web: boolean, remember: boolean): AuthResult => {
    if (!web) return signedIn;
    setWebCookies(req, reply, signedIn.refreshToken, remember, ctx.config.refreshTokenTtlSec);
    return { accessToken: signedIn.accessToken, user: signedIn.user };
  };

  /** The refresh token of the request: the body's, or else the cookie's, which must come with the CSRF header. */
  function presentedRefreshToken(req: FastifyRequest, bodyToken: string | undefined): { token: string | undefined; fromCookie: boolean } {
    if (bodyToken) return { token: bodyToken, fromCookie: false };
    const cookie = req.cookies[REFRESH_COOKIE];
    if (!cookie) return { token: undefined, fromCookie: false };
    checkCsrf(req);
    return { token: cookie, fromCookie: true };
  }

  http.post("/api/auth/register", async (req) => {
    const body = parse(registerSchema, req.body);
    await auth.register(body, formLanguage(req));
    return { ok: true, email: body.email };
  });

  http.post("/api/auth/register/resend", async (req) => {
    await auth.resendCode(parse(resendCodeSchema, req.body).email, formLanguage(req));
    return ok;
  });

  http.post("/api/auth/register/confirm", async (req, reply) => {
    const body = parse(confirmRegistrationSchema, req.body);
    const signedIn = await auth.confirm(body.email, body.code, device(req, { deviceName: body.deviceName, platform: body.platform, remember: true }));
    reply.code(201);
    return answer(req, reply, signedIn, body.platform === "web", true);
  });

  http.post("/api/auth/login", async (req, reply) => {
    const body = parse(loginSchema, req.body);
    const given = device(req, body);
    const signedIn = await auth.login(body.identifier, body.password, req.ip, given);
    return answer(req, reply, signedIn, body.platform === "web", given.remember);
  });

  http.post("/api/auth/refresh", async (req, reply) => {
    const body = parse(refreshSchema, req.body);
    const { token, fromCookie } = presentedRefreshToken(req, body.refreshToken);
    if (!token) throw unauthorized(say("sessionExpired"), "REFRESH_MISSING");
    let refreshed;
    try {
      refreshed = await auth.refresh(token);
    } catch (error) {
      if (fromCookie) clearWebCookies(reply);
      throw error;
    }
    const { remember, ...signedIn } = refreshed;
    return answer(req, reply, signedIn, fromCookie, remember);
  });

  http.post("/api/auth/logout", async (req, reply) => {
    const body = parse(logoutSchema, req.body);
    const { token, fromCookie } = presentedRefreshToken(req, body.refreshToken);
    await auth.logout(token);
    if (fromCookie || body.platform === "web") clearWebCookies(reply);
    return ok;
  });

  http.get("/api/auth/sessions", async (req) => auth.sessions(callerOf(req)));

  http.delete<{ Params: { id: string } }>("/api/auth/sessions/:id", async (req) => {
    await auth.revokeSession(callerOf(req), req.params.id);
    return ok;
  });

  http.post("/api/auth/sessions/revoke-all", async (req) => ({ count: await auth.revokeOthers(callerOf(req)) }));

  http.post("/api/auth/password/forgot", async (req) => {
    await auth.forgotPassword(parse(forgotPasswordSchema, req.body).email, formLanguage(req));
    return ok;
  });

  http.post("/api/auth/password/reset", async (req) => {
    const body = parse(resetPasswordSchema, req.body);
    await auth.resetPassword(body.token, body.password);
    return ok;
  });

  http.patch("/api/auth/password", async (req) => {
    const body = parse(changePasswordSchema, req.body);
    await auth.changePassword(callerOf(req), body.currentPassword, body.newPassword);
    return ok;
  });

  http.delete("/api/auth/account", async (req, reply) => {
    await auth.deleteAccount(callerOf(req), parse(deleteAccountSchema, req.body).password);
    clearWebCookies(reply);
    return ok;
  });
}
