import type { FastifyInstance } from "fastify";
import type { Ctx } from "../context.ts";

/** Mails written without SMTP, for tests and local use. Registered in development mode only. */
export function outboxRoutes(http: FastifyInstance, ctx: Ctx): void {
  http.get<{ Querystring: { to?: string } }>("/api/dev/outbox", async (req) => ({
    mails: ctx.mailer.outbox(typeof req.query.to === "string" ? req.query.to : undefined),
  }));
}
