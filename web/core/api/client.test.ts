import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiRequest } from "./client";
import { ApiError } from "./errors";
import { accessToken, setSessionExpiredHandler } from "./tokens";
import { deferred, installFakeFetch, type Reply } from "../testing/fakeFetch";
import { i18n } from "../i18n/runtime";

const REFRESHED = { accessToken: "fresh", user: { id: "user-0001" } };

beforeEach(() => {
  accessToken.set("old");
  setSessionExpiredHandler(null);
});

afterEach(() => {
  vi.unstubAllGlobals();
  document.cookie = "qz_csrf=; expires=Thu, 01 Jan 1970 00:00:00 GMT";
});

describe("apiRequest headers", () => {
  it("sends JSON, the bearer token, the decoded CSRF cookie and includes credentials", async () => {
    document.cookie = "qz_csrf=a%2Bb%3D";
    const server = installFakeFetch(() => ({ body: { ok: true } }));
    await apiRequest("/chats/direct", { method: "POST", body: { userId: "user-0002" } });
    expect(server.requests[0]).toMatchObject({
      url: "/api/chats/direct",
      method: "POST",
      credentials: "include",
      body: { userId: "user-0002" },
      headers: { "Content-Type": "application/json", Authorization: "Bearer old", "X-CSRF-Token": "a+b=" },
    });
  });

  it("leaves out the body type without a body and the token when auth is off", async () => {
    const server = installFakeFetch(() => ({ body: [] }));
    await apiRequest("/auth/login", { auth: false });
    expect(server.requests[0]!.headers).toEqual({ "Accept-Language": "ru" });
    accessToken.set(null);
    await apiRequest("/chats");
    expect(server.requests[1]!.headers).toEqual({ "Accept-Language": "ru" });
  });

  it("asks for answers in the interface's language as it is at each call", async () => {
    const server = installFakeFetch(() => ({ body: [] }));
    i18n.loadAndActivate({ locale: "en", messages: {} });
    await apiRequest("/chats");
    i18n.activate("ru");
    await apiRequest("/chats");
    expect(server.requests.map((r) => r.headers["Accept-Language"])).toEqual(["en", "ru"]);
  });
});

describe("apiRequest answers", () => {
  it.each<[string, Reply, unknown]>([
    ["an empty success body as nothing", { status: 204 }, null],
    ["a non-JSON success body as raw text", { raw: "pong" }, "pong"],
    ["JSON as parsed", { body: { total: 3 } }, { total: 3 }],
  ])("gives %s", async (_label, reply, expected) => {
    installFakeFetch(() => reply);
    expect(await apiRequest("/x")).toEqual(expected);
  });

  it.each<[string, Reply, string, string | undefined, unknown]>([
    ["a list message joined", { status: 400, body: { message: ["Минимум 3 символа", "Укажите имя"], code: "VALIDATION" } },
      "Минимум 3 символа. Укажите имя", "VALIDATION", { message: ["Минимум 3 символа", "Укажите имя"], code: "VALIDATION" }],
    ["a text message with a non-text code", { status: 409, body: { message: "Занято", code: 7 } }, "Занято", undefined,
      { message: "Занято", code: 7 }],
    ["a numeric message as the fallback", { status: 500, body: { message: 42, code: "X" } }, "Ошибка запроса (500)", undefined,
      { message: 42, code: "X" }],
    ["a non-JSON body as the fallback", { status: 502, raw: "Bad gateway" }, "Ошибка запроса (502)", undefined, "Bad gateway"],
    ["an empty body as the fallback", { status: 404 }, "Ошибка запроса (404)", undefined, undefined],
  ])("turns %s into ApiError", async (_label, reply, message, code, details) => {
    installFakeFetch(() => reply);
    const error = await apiRequest("/x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: "ApiError", message, status: (reply as { status: number }).status });
    expect((error as ApiError).code).toBe(code);
    expect((error as ApiError).details).toEqual(details);
  });

  it("lets a transport failure through as the transport's own error", async () => {
    installFakeFetch(() => new TypeError("Failed to fetch"));
    const error = await apiRequest("/x").catch((e: unknown) => e);
    expect(error).not.toBeInstanceOf(ApiError);
    expect((error as Error).message).toBe("Failed to fetch");
  });
});

describe("apiRequest on 401", () => {
  it("refreshes once and repeats the call with the new token", async () => {
    const server = installFakeFetch((r) => {
      if (r.url.endsWith("/auth/refresh")) return { body: REFRESHED };
      return r.headers.Authorization === "Bearer fresh" ? { body: { ok: 1 } } : { status: 401, body: { message: "expired" } };
    });
    expect(await apiRequest("/users/me")).toEqual({ ok: 1 });
    expect(server.paths()).toEqual(["GET /api/users/me", "POST /api/auth/refresh", "GET /api/users/me"]);
    expect(server.requests[1]!.headers.Authorization).toBeUndefined();
  });

  it("reports a second 401 as an ordinary error without ending the session", async () => {
    const expired = vi.fn();
    setSessionExpiredHandler(expired);
    const server = installFakeFetch((r) =>
      r.url.endsWith("/auth/refresh") ? { body: REFRESHED } : { status: 401, body: { message: "Нет доступа" } },
    );
    await expect(apiRequest("/users/me")).rejects.toMatchObject({ message: "Нет доступа", status: 401 });
    expect(expired).not.toHaveBeenCalled();
    expect(server.requests.filter((r) => r.url.endsWith("/auth/refresh"))).toHaveLength(1);
  });

  it("ends the session when the refresh gives nothing", async () => {
    const expired = vi.fn();
    setSessionExpiredHandler(expired);
    installFakeFetch(() => ({ status: 401, body: { message: "no" } }));
    await expect(apiRequest("/chats")).rejects.toMatchObject({
      message: "Сессия истекла, войдите заново",
      status: 401,
      code: "SESSION_EXPIRED",
      details: undefined,
    });
    expect(accessToken.get()).toBeNull();
    expect(expired).toHaveBeenCalledOnce();
  });

  it.each([
    ["auth off", { auth: false }],
    ["retry off", { retryOnAuth: false }],
  ])("does not refresh with %s", async (_label, options) => {
    const server = installFakeFetch(() => ({ status: 401, body: { message: "Неверный пароль" } }));
    await expect(apiRequest("/auth/login", { method: "POST", body: {}, ...options })).rejects.toMatchObject({
      message: "Неверный пароль",
      status: 401,
    });
    expect(server.requests).toHaveLength(1);
  });

  it("shares one refresh among calls whose 401 arrive while it runs", async () => {
    const refreshAnswer = deferred<Reply>();
    const server = installFakeFetch((r) => {
      if (r.url.endsWith("/auth/refresh")) return refreshAnswer.promise;
      return r.headers.Authorization === "Bearer fresh" ? { body: r.url } : { status: 401 };
    });
    const calls = ["/a", "/b", "/c"].map((path) => apiRequest(path));
    await vi.waitFor(() => expect(server.requests.length).toBe(4));
    refreshAnswer.resolve({ body: REFRESHED });
    expect(await Promise.all(calls)).toEqual(["/api/a", "/api/b", "/api/c"]);
    expect(server.requests.filter((r) => r.url.endsWith("/auth/refresh"))).toHaveLength(1);
    expect(server.requests).toHaveLength(7);
  });

  it.each<[string, Reply, object]>([
    ["a transport failure", new TypeError("Failed to fetch"), { name: "TypeError", message: "Failed to fetch" }],
    ["a server error", { status: 503, body: { message: "Перегрузка" } }, { status: 503, message: "Перегрузка" }],
    ["a rate limit", { status: 429 }, { status: 429, message: "Ошибка запроса (429)" }],
  ])("keeps the session when the refresh meets %s and fails the call with it", async (_label, reply, error) => {
    const expired = vi.fn();
    setSessionExpiredHandler(expired);
    installFakeFetch((r) => (r.url.endsWith("/auth/refresh") ? reply : { status: 401 }));
    await expect(apiRequest("/chats")).rejects.toMatchObject(error);
    expect(expired).not.toHaveBeenCalled();
    expect(accessToken.get()).toBe("old");
  });

  it("repeats a call whose 401 arrives after a refresh has finished with the newer token, without a second refresh", async () => {
    const late = deferred<Reply>();
    const server = installFakeFetch((r) => {
      if (r.url.endsWith("/auth/refresh")) return { body: REFRESHED };
      if (r.headers.Authorization === "Bearer fresh") return { body: r.url };
      return r.url.endsWith("/late") ? late.promise : { status: 401 };
    });
    const slow = apiRequest("/late");
    await vi.waitFor(() => expect(server.requests).toHaveLength(1));
    expect(await apiRequest("/quick")).toBe("/api/quick");
    late.resolve({ status: 401 });
    expect(await slow).toBe("/api/late");
    expect(server.requests.filter((r) => r.url.endsWith("/auth/refresh"))).toHaveLength(1);
  });

  it("repeats a call with the new session's token when a sign-in overtook its refresh, ending nothing", async () => {
    const expired = vi.fn();
    setSessionExpiredHandler(expired);
    const refreshAnswer = deferred<Reply>();
    const server = installFakeFetch((r) => {
      if (r.url.endsWith("/auth/refresh")) return refreshAnswer.promise;
      return r.headers.Authorization === "Bearer next-session" ? { body: "ok" } : { status: 401 };
    });
    const call = apiRequest("/chats");
    await vi.waitFor(() => expect(server.requests).toHaveLength(2));
    const { establishSession } = await import("../session/session");
    establishSession({ accessToken: "next-session", user: { id: "user-0002" } } as never, false);
    refreshAnswer.resolve({ body: REFRESHED });
    expect(await call).toBe("ok");
    expect(accessToken.get()).toBe("next-session");
    expect(expired).not.toHaveBeenCalled();
  });
});
