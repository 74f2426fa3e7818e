import type { FastifyInstance, FastifyReply } from "fastify";
import type { z } from "zod";
import { ruleMessages } from "@ombrix/protocol";
import { StorageConflict, StorageNotFound, StorageUnavailable } from "../storage/index.ts";

/** An answer the client is meant to see: status, Russian text, machine code. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string | string[],
    readonly code: string,
    /** For 429: seconds until the caller may try again, sent as `Retry-After`. */
    readonly retryAfterSec?: number,
  ) {
    super(Array.isArray(message) ? message.join(". ") : message);
    this.messages = message;
  }
  readonly messages: string | string[];
}

export const badRequest = (message: string, code = "BAD_REQUEST") => new HttpError(400, message, code);
export const unauthorized = (message = "Требуется вход", code = "UNAUTHORIZED") => new HttpError(401, message, code);
export const forbidden = (message = "Недостаточно прав", code = "FORBIDDEN") => new HttpError(403, message, code);
export const notFound = (message = "Не найдено", code = "NOT_FOUND") => new HttpError(404, message, code);
export const conflict = (message: string, code = "CONFLICT") => new HttpError(409, message, code);

/** Parses a body, query or payload; failures become a 400 listing every failing rule's text. */
export function parse<S extends z.ZodTypeAny>(schema: S, value: unknown): z.output<S> {
  const result = schema.safeParse(value ?? {});
  if (!result.success) throw new HttpError(400, ruleMessages(result.error), "VALIDATION_ERROR");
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

const answer = (status: number, message: string | string[], code: string, unexpected = false): ErrorAnswer => ({
  status,
  body: { message, code },
  unexpected,
});

/** The answer to any failure, for HTTP requests and socket events alike; nothing internal reaches the client. */
export function errorAnswer(error: unknown): ErrorAnswer {
  if (error instanceof HttpError) return { ...answer(error.status, error.messages, error.code), retryAfterSec: error.retryAfterSec };
  if (error instanceof StorageConflict) return answer(409, "Данные изменились, повторите запрос", "CONFLICT");
  if (error instanceof StorageNotFound) return answer(404, "Не найдено", "NOT_FOUND");
  // Nothing of the request was kept; the same request succeeds once the database is back.
  if (error instanceof StorageUnavailable) return { ...answer(503, "База данных временно недоступна, повторите попытку позже", "DATABASE_UNAVAILABLE"), retryAfterSec: 5 };
  const status = (error as { statusCode?: number } | null)?.statusCode ?? 500;
  const code = (error as { code?: unknown } | null)?.code;
  const text = typeof code === "string" ? code : "";
  if (status === 413 || text === "FST_REQ_FILE_TOO_LARGE") return answer(413, "Слишком большой запрос", "PAYLOAD_TOO_LARGE");
  if (text === "FST_ERR_CTP_INVALID_MEDIA_TYPE" || status === 415) return answer(415, "Неподдерживаемый тип содержимого", "UNSUPPORTED_MEDIA_TYPE");
  const malformed =
    text.startsWith("FST_ERR_CTP") || text === "FST_INVALID_MULTIPART_CONTENT_TYPE" || (error instanceof Error && MALFORMED_MULTIPART.test(error.message));
  if (malformed || (status === 400 && error instanceof SyntaxError)) return answer(400, "Некорректное тело запроса", "BAD_BODY");
  if (status >= 400 && status < 500) return answer(status, "Некорректный запрос", "BAD_REQUEST");
  return answer(500, "Внутренняя ошибка сервера", "INTERNAL", true);
}

/** Every error leaves as JSON with `message` and `code`; an unexpected one is logged once, with its stack. */
export function installErrorHandling(http: FastifyInstance): void {
  http.setErrorHandler((error, req, reply) => {
    const failure = errorAnswer(error);
    if (failure.unexpected) req.log.error({ err: error }, "request failed");
    if (failure.retryAfterSec !== undefined) reply.header("Retry-After", String(failure.retryAfterSec));
    return send(reply, failure.status, failure.body.message, failure.body.code);
  });
}

export function sendNotFound(reply: FastifyReply) {
  return send(reply, 404, "Не найдено", "NOT_FOUND");
}
