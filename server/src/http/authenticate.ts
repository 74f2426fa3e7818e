// Every /api route needs a signed-in caller, except the few declared public here. One hook checks the
// bearer token before any handler runs, so a new route is protected without asking for it.
import type { FastifyInstance, FastifyRequest } from "fastify";
import type { Ctx } from "../context.ts";
import { authenticate, rememberedCaller, type Caller } from "../auth/service.ts";
import { bearerToken } from "../auth/cookies.ts";
import { unauthorized } from "./errors.ts";

declare module "fastify" {
  interface FastifyRequest {
    caller: Caller | null;
  }
}

/** Routes anyone may call, as "METHOD path" with the path as registered. */
export const PUBLIC_ROUTES: ReadonlySet<string> = new Set([
  "GET /api/health",
  "POST /api/auth/register",
  "POST /api/auth/register/resend",
  "POST /api/auth/register/confirm",
  "POST /api/auth/login",
  // The refresh token (body or cookie with the CSRF header) is the credential of these two.
  "POST /api/auth/refresh",
  "POST /api/auth/logout",
  "POST /api/auth/password/forgot",
  "POST /api/auth/password/reset",
  // Development mode only: mails written without SMTP.
  "GET /api/dev/outbox",
  // File addresses are capabilities: a 43-character random key (see the README).
  "GET /api/files/:key",
  "GET /api/files/:key/*",
  // Outside the interface: the same file addresses, the web page, and CORS preflights.
  "GET /files/:key",
  "GET /files/:key/*",
  "GET /*",
  "OPTIONS *",
]);

/** HEAD is answered by the GET route of the same path. */
export const isPublicRoute = (method: string, url: string): boolean => PUBLIC_ROUTES.has(`${method === "HEAD" ? "GET" : method} ${url}`);

/** Only routes under /api are the interface; the rest (web page, file addresses) is public by nature. */
export const isApiRoute = (url: string): boolean => url.startsWith("/api/");

export function installAuthentication(http: FastifyInstance, ctx: Ctx): void {
  http.decorateRequest("caller", null);
  // A callback hook: the common case (a remembered token) costs no promise. It runs after the path's
  // identifiers are checked, as a check in the handler would.
  http.addHook("preValidation", (req, _reply, done) => {
    const url = req.routeOptions.url;
    if (url === undefined || !isApiRoute(url) || isPublicRoute(req.method, url)) return done();
    const token = bearerToken(req);
    const remembered = rememberedCaller(ctx, token);
    if (remembered !== undefined) {
      if (!remembered) return done(unauthorized());
      req.caller = remembered;
      return done();
    }
    authenticate(ctx, token).then(
      (caller) => {
        if (!caller) return done(unauthorized());
        req.caller = caller;
        done();
      },
      (error: Error) => done(error),
    );
  });
}

/** The authenticated caller of a protected route. */
export function callerOf(req: FastifyRequest): Caller {
  if (!req.caller) throw unauthorized();
  return req.caller;
}
