import type { FastifyInstance, FastifyReply } from "fastify";
import type { z } from "zod";
import { ruleMessages } from "@ombrix/protocol";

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

/** Every error leaves as JSON with `message` and `code`; nothing internal reaches the client. */
export function installErrorHandling(http: FastifyInstance, log: (line: string) => void): void {
  http.setErrorHandler((error, _req, reply) => {
    if (error instanceof HttpError) {
      if (error.retryAfterSec !== undefined) reply.header("Retry-After", String(error.retryAfterSec));
      return send(reply, error.status, error.messages, error.code);
    }
    const status = (error as { statusCode?: number }).statusCode ?? 500;
    const code = (error as { code?: string }).code ?? "";
    if (status === 413 || code === "FST_REQ_FILE_TOO_LARGE") return send(reply, 413, "Слишком большой запрос", "PAYLOAD_TOO_LARGE");
    if (code === "FST_ERR_CTP_INVALID_MEDIA_TYPE" || status === 415)
      return send(reply, 415, "Неподдерживаемый тип содержимого", "UNSUPPORTED_MEDIA_TYPE");
    const malformed = code.startsWith("FST_ERR_CTP") || code === "FST_INVALID_MULTIPART_CONTENT_TYPE" || (error instanceof Error && MALFORMED_MULTIPART.test(error.message));
    if (malformed || (status === 400 && error instanceof SyntaxError))
      return send(reply, 400, "Некорректное тело запроса", "BAD_BODY");
    if (code.startsWith("SQLITE_CONSTRAINT")) return send(reply, 409, "Данные изменились, повторите запрос", "CONFLICT");
    if (status >= 400 && status < 500) return send(reply, status, "Некорректный запрос", "BAD_REQUEST");
    log(`request failed: ${error instanceof Error ? (error.stack ?? error.message) : String(error)}`);
    return send(reply, 500, "Внутренняя ошибка сервера", "INTERNAL");
  });
}

export function sendNotFound(reply: FastifyReply) {
  return send(reply, 404, "Не найдено", "NOT_FOUND");
}
