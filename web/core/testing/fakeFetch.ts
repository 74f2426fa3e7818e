import { vi } from "vitest";

export interface SeenRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  credentials: RequestCredentials | undefined;
  body: unknown;
}

export type Reply = { status?: number; body?: unknown; raw?: string } | Error;
type Route = (request: SeenRequest) => Reply | Promise<Reply>;

/**
 * A fake `fetch` for unit tests: records every request and answers through `route`. A reply of an
 * Error rejects like a transport failure; `raw` sends text as it is.
 */
export function installFakeFetch(route: Route) {
  const requests: SeenRequest[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const text = typeof init.body === "string" ? init.body : undefined;
    const request: SeenRequest = {
      url: String(input),
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string> | undefined) },
      credentials: init.credentials,
      body: text === undefined ? undefined : (JSON.parse(text) as unknown),
    };
    requests.push(request);
    const reply = await route(request);
    if (reply instanceof Error) throw reply;
    const status = reply.status ?? 200;
    const payload = reply.raw ?? (reply.body === undefined ? "" : JSON.stringify(reply.body));
    return new Response(status === 204 ? null : payload, { status });
  });
  vi.stubGlobal("fetch", fetchMock);
  return { requests, fetchMock, paths: () => requests.map((r) => `${r.method} ${r.url}`) };
}

/** A promise with its resolver, to hold an answer back until the test releases it. */
export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
