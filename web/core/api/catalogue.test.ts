import { afterEach, describe, expect, it, vi } from "vitest";
import { chatsApi, messagesApi, usersApi, authApi, probeHealth } from "./catalogue";
import { installFakeFetch } from "../testing/fakeFetch";

afterEach(() => vi.unstubAllGlobals());

describe("catalogue requests", () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ["chat list defaults to the active chats", () => chatsApi.list(), "GET /api/chats?archived=false", undefined],
    ["archived chat list", () => chatsApi.list(true), "GET /api/chats?archived=true", undefined],
    ["history with beforeSeq 0 and afterSeq 0", () => messagesApi.list("chat-0001", { beforeSeq: 0, afterSeq: 0 }),
      "GET /api/chats/chat-0001/messages?afterSeq=0&limit=40", undefined],
    ["older history", () => messagesApi.list("chat-0001", { beforeSeq: 81, limit: 40 }),
      "GET /api/chats/chat-0001/messages?beforeSeq=81&limit=40", undefined],
    ["user search with & and #", () => usersApi.search("a&b #c"), "GET /api/users/search?q=a%26b%20%23c", undefined],
    ["message search in a chat", () => messagesApi.search("hello world", 30, "chat-0001"),
      "GET /api/messages/search?q=hello+world&limit=30&chatId=chat-0001", undefined],
    ["settings with one field", () => usersApi.updateSettings({ theme: "dark" }), "PATCH /api/users/me/settings", { theme: "dark" }],
    ["message removal without a body", () => messagesApi.remove("msg-00001"), "DELETE /api/messages/msg-00001", undefined],
    ["sign-in carries the platform", () => authApi.login("anna", "secret", true), "POST /api/auth/login",
      { identifier: "anna", password: "secret", remember: true, platform: "web" }],
    ["an id cannot climb out of its path segment", () => chatsApi.get("../auth/account"),
      "GET /api/chats/..%2Fauth%2Faccount", undefined],
    ["pinned with an id holding a query separator", () => messagesApi.pinned("chat&x=1"),
      "GET /api/messages/pinned?chatId=chat%26x%3D1", undefined],
  ])("%s", async (_label, call, expected, body) => {
    const server = installFakeFetch(() => ({ body: {} }));
    await call();
    expect(server.paths()).toEqual([expected]);
    expect(server.requests[0]!.body).toEqual(body);
  });

  it("members come from the chat detail, or an empty list", async () => {
    installFakeFetch(() => ({ body: { id: "chat-0001" } }));
    expect(await chatsApi.members("chat-0001")).toEqual([]);
  });
});

describe("probeHealth", () => {
  it("requests the address without trailing slashes and without the client's headers", async () => {
    const server = installFakeFetch(() => ({ body: { database: true } }));
    expect(await probeHealth("http://10.0.0.5:4000/api///")).toEqual({ database: true });
    expect(server.requests[0]).toMatchObject({ url: "http://10.0.0.5:4000/api/health", headers: {} });
  });

  it("fails on an error status and gives up after 7 seconds", async () => {
    installFakeFetch(() => ({ status: 503, body: { database: false } }));
    await expect(probeHealth("http://x.test/api")).rejects.toThrow();

    vi.useFakeTimers();
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) =>
      new Promise((_resolve, reject) => init.signal!.addEventListener("abort", () => reject(new Error("aborted")))),
    );
    const probe = probeHealth("http://x.test/api");
    const settled = expect(probe).rejects.toThrow("aborted");
    await vi.advanceTimersByTimeAsync(7000);
    await settled;
    vi.useRealTimers();
  });
});
