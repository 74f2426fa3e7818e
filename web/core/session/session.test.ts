import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { bootstrap, establishSession, logout, onSessionRenewed, sessionMayResume, sessionMayResumeNow, signOut } from "./index";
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

beforeEach(() => {
  accessToken.set(null);
  localStorage.clear();
});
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

  it("tells the listeners about a renewal only", async () => {
    const renewed = vi.fn();
    const stop = onSessionRenewed(renewed);
    installFakeFetch(() => ({ status: 401 }));
    await bootstrap();
    installFakeFetch(() => ({ body: { accessToken: "a9", user } }));
    await bootstrap();
    stop();
    await bootstrap();
    expect(renewed.mock.calls.map(([result]) => (result as AuthResult).accessToken)).toEqual(["a9"]);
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

describe("whether a session may resume", () => {
  afterEach(() => {
    document.cookie = "qz_csrf=; expires=Thu, 01 Jan 1970 00:00:00 GMT";
    keepRefreshTokenInMemory(null);
    delete document.documentElement.dataset.storedSession;
  });
  const marked = (mark: string) => void (document.documentElement.dataset.storedSession = mark);

  it.each<[string, () => void, boolean | null, boolean]>([
    ["the web without the CSRF cookie", () => {}, false, false],
    ["the web with the CSRF cookie", () => void (document.cookie = "qz_csrf=abc"), true, true],
    ["an unconfirmed sign-out, to be repeated", () => localStorage.setItem("taluse.signedOut", "true"), true, true],
    ["Windows with a stored token", () => void installHost("stored-refresh-token-000"), null, true],
    ["Windows with a token held in memory", () => (installHost(), keepRefreshTokenInMemory("memory-token-0000000")), null, true],
    ["Windows with no token", () => void installHost(), null, false],
    // The host's mark on the page: "no" is believed at once, "yes" still needs the token itself.
    ["a host that found no token", () => (installHost(), marked("no")), false, false],
    ["a host that found one", () => (installHost("stored-refresh-token-000"), marked("yes")), null, true],
    ["a host whose store failed to answer", () => (installHost("stored-refresh-token-000"), marked("")), null, true],
    ["a host that found none, with a token held in memory since", () => (installHost(), marked("no"), keepRefreshTokenInMemory("memory-token-0000000")), null, true],
    ["the web, whatever a page says", () => (marked("no"), void (document.cookie = "qz_csrf=abc")), true, true],
  ])("on %s", async (_label, arrange, now, eventually) => {
    arrange();
    expect(sessionMayResumeNow()).toBe(now);
    expect(await sessionMayResume()).toBe(eventually);
  });
});

describe("calls authenticated by the refresh token", () => {
  afterEach(() => {
    document.cookie = "qz_csrf=; expires=Thu, 01 Jan 1970 00:00:00 GMT";
  });

  it("echo the CSRF cookie on refresh and sign-out", async () => {
    document.cookie = "qz_csrf=a%2Bb";
    const server = installFakeFetch(() => ({ status: 204 }));
    await bootstrap();
    await logout();
    expect(server.requests.map((r) => [r.url, r.headers["X-CSRF-Token"], r.credentials])).toEqual([
      ["/api/auth/refresh", "a+b", "include"],
      ["/api/auth/logout", "a+b", "include"],
    ]);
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

describe("a refresh overtaken by a sign-in or sign-out", () => {
  const anna: AuthResult = { accessToken: "anna-access", refreshToken: "anna-refresh-token-0000", user };
  const boris: AuthResult = {
    accessToken: "boris-access",
    refreshToken: "boris-refresh-token-000",
    user: { ...user, id: "user-0002" },
  };
  const rotated = { accessToken: "anna-access-2", refreshToken: "anna-refresh-token-0002", user };

  /** The refresh answer is held back until the session has changed. */
  function heldRefresh() {
    const answer = deferred<Reply>();
    const server = installFakeFetch((r) => (r.url.endsWith("/auth/refresh") ? answer.promise : { status: 204 }));
    return { server, answer };
  }

  it("leaves the next account's tokens alone", async () => {
    const host = installHost();
    establishSession(anna, true);
    const { server, answer } = heldRefresh();
    const running = bootstrap();
    await vi.waitFor(() => expect(server.requests).toHaveLength(1));
    establishSession(boris, true);
    answer.resolve({ body: rotated });
    expect(await running).toBeNull();
    expect(accessToken.get()).toBe("boris-access");
    await vi.waitFor(() => expect(host.store.get("taluse-session")).toBe("boris-refresh-token-000"));
    expect(host.invoke).not.toHaveBeenCalledWith("secure_set_token", expect.objectContaining({ value: rotated.refreshToken }));
  });

  it.each([true, false])("brings no token back after sign-out (remembered: %s)", async (remember) => {
    const host = installHost();
    establishSession(anna, remember);
    const { server, answer } = heldRefresh();
    const running = bootstrap();
    await vi.waitFor(() => expect(server.requests).toHaveLength(1));
    await logout();
    answer.resolve({ body: rotated });
    expect(await running).toBeNull();
    expect(accessToken.get()).toBeNull();
    expect(host.store.size).toBe(0);
    // Nothing held in memory either: the next refresh has no token to send.
    const after = installFakeFetch(() => ({ status: 401 }));
    await bootstrap();
    expect(after.requests[0]!.body).toEqual({ platform: "windows" });
  });
});

describe("a sign-out the server has not confirmed", () => {
  const result: AuthResult = { accessToken: "acc", refreshToken: "ref-token-000000000000", user };

  it("keeps the next start from resuming the session and repeats the sign-out until it is confirmed", async () => {
    let reachable = false;
    const server = installFakeFetch((r) => {
      if (!reachable) return new TypeError("Failed to fetch");
      return r.url.endsWith("/auth/logout") ? { status: 204 } : { body: { accessToken: "back", user } };
    });
    await logout();
    expect(accessToken.get()).toBeNull();

    // The next start: no refresh at all, only the repeated sign-out (which still fails).
    expect(await bootstrap()).toBeNull();
    await vi.waitFor(() => expect(server.paths()).toEqual(["POST /api/auth/logout", "POST /api/auth/logout"]));
    reachable = true;
    expect(await bootstrap()).toBeNull();
    await vi.waitFor(() => expect(server.paths().at(-1)).toBe("POST /api/auth/logout"));
    // Confirmed now: a later start may refresh again (with a new sign-in's cookie, for instance).
    await vi.waitFor(async () => expect((await bootstrap())?.accessToken).toBe("back"));
    expect(server.paths().filter((p) => p.endsWith("/auth/refresh"))).toHaveLength(1);
  });

  it("gives up on a server that does not answer after 5 s", async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal("fetch", (_url: string, init: RequestInit) =>
        new Promise((_resolve, reject) => init.signal!.addEventListener("abort", () => reject(new Error("aborted")))),
      );
      accessToken.set("acc");
      let done = false;
      void logout().then(() => (done = true));
      await vi.advanceTimersByTimeAsync(4_999);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(done).toBe(true);
      expect(accessToken.get()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("is forgotten at the next sign-in", async () => {
    installFakeFetch(() => new TypeError("Failed to fetch"));
    await logout();
    establishSession(result, true);
    const server = installFakeFetch(() => ({ body: { accessToken: "a2", user } }));
    expect((await bootstrap())?.accessToken).toBe("a2");
    expect(server.paths()).toEqual(["POST /api/auth/refresh"]);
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
