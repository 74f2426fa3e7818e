import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import type { z } from "zod";
import { ruleMessages } from "@ombrix/protocol";
import { StorageConflict, StorageNotFound, StorageUnavailable } from "../storage/index.ts";
import { languageFromHeader, say, type Language, type Wording } from "../texts/catalogue.ts";

/** An answer the client is meant to see: status, text in the caller's language, machine code. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly wording: Wording,
    readonly code: string,
    /** For 429: seconds until the caller may try again, sent as `Retry-After`. */
    readonly retryAfterSec?: number,
  ) {
    const russian = wording("ru");
    super(Array.isArray(russian) ? russian.join(". ") : russian);
  }
}

export const badRequest = (wording: Wording, code = "BAD_REQUEST") => new HttpError(400, wording, code);
export const unauthorized = (wording = say("signInRequired"), code = "UNAUTHORIZED") => new HttpError(401, wording, code);
export const forbidden = (wording = say("forbidden"), code = "FORBIDDEN") => new HttpError(403, wording, code);
export const notFound = (wording = say("notFound"), code = "NOT_FOUND") => new HttpError(404, wording, code);
export const conflict = (wording: Wording, code = "CONFLICT") => new HttpError(409, wording, code);

/** Parses a body, query or payload; failures become a 400 listing every failing rule's text. */
export function parse<S extends z.ZodTypeAny>(schema: S, value: unknown): z.output<S> {
  const result = schema.safeParse(value ?? {});
  if (!result.success) {
    const { error } = result;
    throw new HttpError(400, (language) => ruleMessages(error, language), "VALIDATION_ERROR");
  }
  return result.data as z.output<S>;
}

function send(reply: FastifyReply, status: number, message: string | string[], code: string) {
  return reply.code(status).type("application/json; charset=utf-8").send({ message, code });
}

// The multipart parser reports a malformed body (no boundary, a part cut short) with plain errors that
// carry only these texts.
const MALFORMED_MULTIPART =
  /^(Multipart: Boundary not found|Boundary required|Unexpected end of multipart data|\w+ terminated early due to unexpected end of multipart data|The needle cannot )/;

/** How a failure is answered: the status and body a client gets, and whether it was unexpected. */
export interface ErrorAnswer {
  status: number;
  body: { message: string | string[]; code: string };
  retryAfterSec?: number;
  /** Not a refusal but a fault of the server: logged with its stack. */
  unexpected: boolean;
}

/**
 * The answer to any failure, for HTTP requests and socket events alike, in the caller's language;
 * nothing internal reaches the client.
 */
export function errorAnswer(error: unknown, language: Language): ErrorAnswer {
  const answer = (status: number, wording: Wording, code: string, unexpected = false): ErrorAnswer => ({
    status,
    body: { message: wording(language), code },
    unexpected,
  });
  if (error instanceof HttpError) return { ...answer(error.status, error.wording, error.code), retryAfterSec: error.retryAfterSec };
  if (error instanceof StorageConflict) return answer(409, say("dataChanged"), "CONFLICT");
  if (error instanceof StorageNotFound) return answer(404, say("notFound"), "NOT_FOUND");
  // Nothing of the request was kept; the same request succeeds once the database is back.
  if (error instanceof StorageUnavailable) return { ...answer(503, say("databaseUnavailable"), "DATABASE_UNAVAILABLE"), retryAfterSec: 5 };
  const status = (error as { statusCode?: number } | null)?.statusCode ?? 500;
  const code = (error as { code?: unknown } | null)?.code;
  const text = typeof code === "string" ? code : "";
  if (status === 413 || text === "FST_REQ_FILE_TOO_LARGE") return answer(413, say("requestTooLarge"), "PAYLOAD_TOO_LARGE");
  if (text === "FST_ERR_CTP_INVALID_MEDIA_TYPE" || status === 415) return answer(415, say("unsupportedMediaType"), "UNSUPPORTED_MEDIA_TYPE");
  const malformed =
    text.startsWith("FST_ERR_CTP") || text === "FST_INVALID_MULTIPART_CONTENT_TYPE" || (error instanceof Error && MALFORMED_MULTIPART.test(error.message));
  if (malformed || (status === 400 && error instanceof SyntaxError)) return answer(400, say("badBody"), "BAD_BODY");
  if (status >= 400 && status < 500) return answer(status, say("badRequest"), "BAD_REQUEST");
  return answer(500, say("internal"), "INTERNAL", true);
}

/**
 * Every error leaves as JSON with `message` and `code`; an unexpected one is logged once, with its stack.
 * `languageOf` names the language of the answer; it is asked only when an error is answered.
 */
export function installErrorHandling(http: FastifyInstance, languageOf: (req: FastifyRequest) => Promise<Language>): void {
  http.setErrorHandler(async (error, req, reply) => {
    const failure = errorAnswer(error, await languageOf(req));
    if (failure.unexpected) req.log.error({ err: error }, "request failed");
    if (failure.retryAfterSec !== undefined) reply.header("Retry-After", String(failure.retryAfterSec));
    return send(reply, failure.status, failure.body.message, failure.body.code);
  });
}

/** Unknown routes: nobody is signed in there, so the request's own languages decide. */
export function sendNotFound(req: FastifyRequest, reply: FastifyReply) {
  return send(reply, 404, say("notFound")(languageFromHeader(req.headers["accept-language"])), "NOT_FOUND");
}
