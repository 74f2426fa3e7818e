import type { FastifyReply } from "fastify";

/**
 * The web interface runs only its own scripts (no inline or injected ones, no plugins, no <base>
 * rewriting), is never framed by another site, and does not leak the page address (which can carry a
 * password-reset token) to the hosts it links to.
 */
const WEB_PAGE_POLICY = "script-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

export function setWebPageHeaders(reply: FastifyReply): void {
  reply.header("Content-Security-Policy", WEB_PAGE_POLICY);
  reply.header("X-Content-Type-Options", "nosniff");
  reply.header("Referrer-Policy", "no-referrer");
}
