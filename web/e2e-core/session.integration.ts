import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { PASSWORD, registrationCode, startServer, type RunningServer } from "./server";
import { desktopHost, storedRefreshToken } from "./host";
import { accessToken, ApiError, authApi, chatsApi, setApiBase, setSessionExpiredHandler, usersApi } from "../core/api";
import { bootstrap, establishSession, logout } from "../core/session";
import { useAppStore } from "../core/store";
import { createQueryClient } from "../core/cache";
import { startRealtime } from "../core/realtime";

let server: RunningServer;
const EMAIL = "anna@example.org";

/** Access tokens live one second here, so every test can let one expire. */
beforeAll(async () => {
  server = await startServer({ accessTokenTtlSec: 1 });
  setApiBase(server.api);
  await authApi.register({ email: EMAIL, username: "anna", displayName: "Анна", password: PASSWORD });
  establishSession(await authApi.confirmRegistration(EMAIL, await registrationCode(server.api, EMAIL)), true);
});
afterAll(() => server.stop());
afterEach(() => vi.restoreAllMocks());

const expire = () => new Promise((resolve) => setTimeout(resolve, 2100));

function countRefreshes() {
  const spy = vi.spyOn(globalThis, "fetch");
  return () => spy.mock.calls.filter(([url]) => String(url).endsWith("/auth/refresh")).length;
}

async function signIn(remember = true) {
  const result = await authApi.login("anna", PASSWORD, remember);
  establishSession(result, remember);
  await vi.waitFor(() => expect(desktopHost.calls).toContain(remember ? "secure_set_token" : "secure_delete_token"));
  return result;
}

describe("session against the real server", () => {
  it("signs in, keeps the refresh token with the host only when remembered", async () => {
    const result = await signIn(true);
    expect(useAppStore.getState()).toMatchObject({ status: "authed", user: { email: EMAIL, displayName: "Анна" } });
    expect(storedRefreshToken()).toBe(result.refreshToken);
    expect((await usersApi.me()).email).toBe(EMAIL);

    await signIn(false);
    expect(storedRefreshToken()).toBeNull();
  });

  it("refreshes an expired access token once and repeats the call, rotating the stored token", async () => {
    const first = await signIn(true);
    await expire();
    const refreshes = countRefreshes();
    expect((await usersApi.me()).username).toBe("anna");
    expect(refreshes()).toBe(1);
    expect(accessToken.get()).not.toBe(first.accessToken);
    expect(storedRefreshToken()).not.toBe(first.refreshToken);
  });

  it("shares one refresh among concurrent calls that all got 401", async () => {
    await signIn(true);
    await expire();
    const refreshes = countRefreshes();
    const [chats, me, unread] = await Promise.all([chatsApi.list(), usersApi.me(), chatsApi.unread()]);
    expect(chats).toEqual([]);
    expect(me.username).toBe("anna");
    expect(unread.total).toBe(0);
    expect(refreshes()).toBe(1);
  });

  it("resumes at boot from the stored token; after sign-out that token is refused and nothing changes", async () => {
    await signIn(true);
    accessToken.set(null);
    const resumed = await bootstrap();
    expect(resumed?.user.username).toBe("anna");
    const kept = storedRefreshToken();

    await logout();
    expect(accessToken.get()).toBeNull();
    expect(storedRefreshToken()).toBeNull();

    desktopHost.credentials.set("taluse-session", kept!);
    accessToken.set("stale");
    expect(await bootstrap()).toBeNull();
    expect(accessToken.get()).toBe("stale");
    expect(storedRefreshToken()).toBe(kept);
  });

  it("keeps a session signed in without remember alive in memory, storing nothing", async () => {
    await signIn(false);
    await expire();
    expect((await usersApi.me()).username).toBe("anna");
    expect(storedRefreshToken()).toBeNull();
    expect(desktopHost.calls).not.toContain("secure_set_token");
  });

  it("ends the session when the expired token cannot be renewed", async () => {
    await signIn(true);
    desktopHost.credentials.clear();
    const expired = vi.fn();
    setSessionExpiredHandler(expired);
    await expire();
    const error = await chatsApi.list().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 401, code: "SESSION_EXPIRED" });
    expect(expired).toHaveBeenCalledOnce();
    expect(accessToken.get()).toBeNull();
  });

  it("reports a wrong password as an ordinary error without any refresh", async () => {
    const refreshes = countRefreshes();
    await expect(authApi.login("anna", "Wrong-password-1", true)).rejects.toMatchObject({
      status: 401,
      message: "Неверный логин или пароль",
    });
    expect(refreshes()).toBe(0);
  });

  it("the realtime connection renews a token that expired before its handshake", async () => {
    await signIn(true);
    await expire();
    const refreshes = countRefreshes();
    useAppStore.getState().setConnection("connecting");
    const stop = startRealtime(createQueryClient());
    try {
      await vi.waitFor(() => expect(useAppStore.getState().connection).toBe("online"), { timeout: 5000 });
      expect(refreshes()).toBeGreaterThanOrEqual(1);
    } finally {
      stop();
    }
  });
});
