import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { bootstrap, establishSession, logout, signOut } from "./index";
import { accessToken } from "../api/tokens";
import { keepRefreshTokenInMemory } from "./refresh";
import { useAppStore } from "../store/store";
import { deferred, installFakeFetch, type Reply } from "../testing/fakeFetch";
import type { AuthResult, User } from "@ombrix/protocol";

const user = { id: "user-0001", displayName: "Анна", theme: "light", textScale: 1.2 } as User;
const g = window as unknown as { __HOST_BRIDGE__?: unknown };

/** A fake desktop host whose credential store is a map. */
function installHost(initial: string | null = null) {
  const store = new Map<string, string>();
  if (initial) store.set("taluse-session", initial);
  const invoke = vi.fn(async (command: string, args: Record<string, unknown>) => {
    const key = String(args.key);
    if (command === "secure_get_token") return store.get(key) ?? null;
    if (command === "secure_set_token") return void store.set(key, String(args.value));
    if (command === "secure_delete_token") return void store.delete(key);
    return null;
  });
  g.__HOST_BRIDGE__ = { invoke };
  return { store, invoke };
}

beforeEach(() => accessToken.set(null));
afterEach(() => {
  delete g.__HOST_BRIDGE__;
  vi.unstubAllGlobals();
});

describe("bootstrap", () => {
  it("on the web sends only the platform and stores nothing", async () => {
    const server = installFakeFetch(() => ({ body: { accessToken: "a1", refreshToken: "r".repeat(30), user } }));
    const result = await bootstrap();
    expect(result?.accessToken).toBe("a1");
    expect(server.requests[0]).toMatchObject({
      url: "/api/auth/refresh",
      method: "POST",
      credentials: "include",
      body: { platform: "web" },
      headers: { "Content-Type": "application/json" },
    });
    expect(server.requests[0]!.headers.Authorization).toBeUndefined();
    expect(accessToken.get()).toBe("a1");
    expect(localStorage.length).toBe(0);
  });

  it("on Windows sends the stored token and has the rotated one stored before it completes", async () => {
    const host = installHost("stored-refresh-token-000");
    const server = installFakeFetch(() => ({ body: { accessToken: "a2", refreshToken: "rotated-refresh-token-1", user } }));
    await bootstrap();
    expect(server.requests[0]!.body).toEqual({ platform: "windows", refreshToken: "stored-refresh-token-000" });
    expect(host.store.get("taluse-session")).toBe("rotated-refresh-token-1");
  });

  it.each<[string, Reply]>([
    ["a refusal", { status: 401, body: { message: "no" } }],
    ["a success without accessToken", { body: { user } }],
    ["an empty accessToken", { body: { accessToken: "", user } }],
    ["an unreadable body", { raw: "<html>" }],
    ["a transport failure", new TypeError("Failed to fetch")],
  ])("gives nothing for %s and changes nothing", async (_label, reply) => {
    const host = installHost("kept-refresh-token-00000");
    accessToken.set("kept");
    installFakeFetch(() => reply);
    expect(await bootstrap()).toBeNull();
    expect(accessToken.get()).toBe("kept");
    expect(host.store.get("taluse-session")).toBe("kept-refresh-token-00000");
  });

  it("is single-flight and starts anew after the running refresh ends", async () => {
    const answer = deferred<Reply>();
    const server = installFakeFetch(() => answer.promise);
    const callers = [bootstrap(), bootstrap(), bootstrap()];
    await vi.waitFor(() => expect(server.requests).toHaveLength(1));
    answer.resolve({ body: { accessToken: "shared", user } });
    const results = await Promise.all(callers);
    expect(results.map((r) => r?.accessToken)).toEqual(["shared", "shared", "shared"]);
    await bootstrap();
    expect(server.requests).toHaveLength(2);
  });
});

describe("establishSession", () => {
  const result: AuthResult = { accessToken: "acc", refreshToken: "ref-token-000000000000", user };

  it("signs in, stores the refresh token when remembered and applies the user's look", async () => {
    const host = installHost();
    establishSession(result, true);
    expect(accessToken.get()).toBe("acc");
    expect(useAppStore.getState()).toMatchObject({ user, status: "authed" });
    await vi.waitFor(() => expect(host.store.get("taluse-session")).toBe("ref-token-000000000000"));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(document.documentElement.style.getPropertyValue("--qz-text-scale")).toBe("1.2");
  });

  it("without remember removes a token left by an earlier run", async () => {
    const host = installHost("left-over-token-00000000");
    establishSession(result, false);
    await vi.waitFor(() => expect(host.store.has("taluse-session")).toBe(false));
    expect(host.invoke).not.toHaveBeenCalledWith("secure_set_token", expect.anything());
  });

  it("without remember renews from memory for the life of the program and stores nothing", async () => {
    const host = installHost();
    establishSession(result, false);
    const server = installFakeFetch((r) =>
      (r.body as { refreshToken?: string }).refreshToken
        ? { body: { accessToken: "a3", refreshToken: "rotated-memory-token-01", user } }
        : { status: 401 },
    );
    await bootstrap();
    await bootstrap();
    expect(server.requests.map((r) => r.body)).toEqual([
      { platform: "windows", refreshToken: "ref-token-000000000000" },
      { platform: "windows", refreshToken: "rotated-memory-token-01" },
    ]);
    await logout();
    expect(await bootstrap()).toBeNull();
    expect(server.requests.at(-1)!.body).toEqual({ platform: "windows" });
    expect(host.invoke).not.toHaveBeenCalledWith("secure_set_token", expect.anything());
  });

  describe("when the credential store refuses a remembered sign-in", () => {
    const refusing = (answer: Promise<void>) => {
      const invoke = vi.fn(async (command: string) => {
        if (command === "secure_set_token") {
          await answer;
          throw "Object does not exist at path /org/freedesktop/secrets/collection/login";
        }
        return null;
      });
      g.__HOST_BRIDGE__ = { invoke, os: "linux" };
      return invoke;
    };
    const notices = () => useAppStore.getState().toasts.filter((t) => t.title === "Вход не будет сохранён");
    beforeEach(() => useAppStore.setState({ toasts: [] }));
    afterEach(() => keepRefreshTokenInMemory(null));

    it("says so once and keeps the session going from memory", async () => {
      const invoke = refusing(Promise.resolve());
      establishSession(result, true);
      await vi.waitFor(() => expect(notices()).toHaveLength(1));
      expect(notices()[0]).toMatchObject({ tone: "info" });
      const server = installFakeFetch(() => ({ body: { accessToken: "a4", refreshToken: "rotated-memory-token-02", user } }));
      await bootstrap();
      await bootstrap();
      expect(server.requests.map((r) => r.body)).toEqual([
        { platform: "linux", refreshToken: "ref-token-000000000000" },
        { platform: "linux", refreshToken: "rotated-memory-token-02" },
      ]);
      expect(invoke.mock.calls.filter(([command]) => command === "secure_set_token")).toHaveLength(1);
      expect(notices()).toHaveLength(1);
    });

    it("stays silent and keeps nothing when the refusal arrives after a sign-out", async () => {
      const answer = deferred();
      refusing(answer.promise);
      establishSession(result, true);
      const server = installFakeFetch(() => ({ status: 204 }));
      await logout();
      answer.resolve();
      await new Promise((r) => setTimeout(r, 0));
      expect(notices()).toHaveLength(0);
      await bootstrap();
      expect(server.requests.at(-1)!.body).toEqual({ platform: "linux" });
    });

    it("keeps a rotated token in memory when the store refuses it at a renewal", async () => {
      const stored = new Map([["taluse-session", "stored-refresh-token-000"]]);
      g.__HOST_BRIDGE__ = {
        os: "linux",
        invoke: async (command: string, args: Record<string, unknown>) => {
          if (command === "secure_get_token") return stored.get(String(args.key)) ?? null;
          if (command === "secure_set_token") throw "the keyring is locked";
          return null;
        },
      };
      let rotations = 0;
      const server = installFakeFetch(() => ({
        body: { accessToken: "a5", refreshToken: `rotated-${++rotations}-token-00000`, user },
      }));
      await bootstrap();
      await bootstrap();
      expect(server.requests.map((r) => (r.body as { refreshToken?: string }).refreshToken)).toEqual([
        "stored-refresh-token-000",
        "rotated-1-token-00000",
      ]);
    });
  });

  it("on the web stores nothing", () => {
    const getItem = vi.spyOn(Storage.prototype, "setItem");
    establishSession(result, true);
    expect(getItem).not.toHaveBeenCalled();
    getItem.mockRestore();
  });
});

describe("logout", () => {
  it("sends the stored token, then forgets both tokens", async () => {
    const host = installHost("stored-refresh-token-000");
    accessToken.set("acc");
    const server = installFakeFetch(() => ({ status: 204 }));
    await logout();
    expect(server.requests[0]).toMatchObject({
      url: "/api/auth/logout",
      body: { platform: "windows", refreshToken: "stored-refresh-token-000" },
    });
    expect(server.requests[0]!.headers.Authorization).toBeUndefined();
    expect(accessToken.get()).toBeNull();
    expect(host.store.size).toBe(0);
  });

  it("completes with the server unreachable or refusing", async () => {
    for (const reply of [new TypeError("Failed to fetch"), { status: 500 }] as Reply[]) {
      const host = installHost("stored-refresh-token-000");
      accessToken.set("acc");
      installFakeFetch(() => reply);
      await expect(logout()).resolves.toBeUndefined();
      expect(accessToken.get()).toBeNull();
      expect(host.store.size).toBe(0);
    }
  });
});

describe("signOut", () => {
  it("empties the cache and leaves the signed-in state even when the server is unreachable", async () => {
    installFakeFetch(() => new TypeError("Failed to fetch"));
    const client = new QueryClient();
    client.setQueryData(["chats", false], [{ id: "chat-0001" }]);
    useAppStore.setState({ status: "authed", user, dialog: "settings" });
    await signOut(client);
    expect(client.getQueryData(["chats", false])).toBeUndefined();
    expect(useAppStore.getState()).toMatchObject({ status: "anon", user: null, dialog: null });
  });
});
