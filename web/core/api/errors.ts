/** The one error record of failed server calls. */
export class ApiError extends Error {
  override readonly name = "ApiError";
  readonly status: number;
  readonly code?: string;
  readonly details?: unknown;

  constructor(message: string, status: number, code?: string, details?: unknown) {
    super(message);
    this.status = status;
    if (code !== undefined) this.code = code;
    if (details !== undefined) this.details = details;
  }
}

export function isApiError(value: unknown): value is ApiError {
  return value instanceof ApiError;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Builds the ApiError of an error status from the parsed response body. */
export function errorFromBody(body: unknown, status: number, fallback: string): ApiError {
  let message = fallback;
  let code: string | undefined;
  if (isObject(body) && (Array.isArray(body.message) || typeof body.message === "string")) {
    message = Array.isArray(body.message) ? body.message.map(String).join(". ") : body.message;
    if (typeof body.code === "string") code = body.code;
  }
  return new ApiError(message, status, code, body ?? undefined);
}

/** Empty text is nothing; text that is not JSON stays raw text. */
export function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}
