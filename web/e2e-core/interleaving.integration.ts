import { InfiniteQueryObserver, QueryObserver, type QueryClient } from "@tanstack/react-query";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { AuthResult, Chat, Message } from "@ombrix/protocol";
import { Peer, PASSWORD, registrationCode, startServer, type RunningServer } from "./server";
import { storedRefreshToken } from "./host";
import { accessToken, authApi, chatsApi, setApiBase, setSessionExpiredHandler } from "../core/api";
import { bootstrap, establishSession } from "../core/session";
import { generateId, useAppStore } from "../core/store";
import { chatsQuery, createQueryClient, flattenMessagePages, messagesQuery, queryKeys } from "../core/cache";
import { startRealtime } from "../core/realtime";

// Where the client's fetches, realtime events and token refreshes interleave, against the real server.
// Answers are held back after the server has produced them, so they are genuinely older than what
// happens meanwhile.

let server: RunningServer;
let boris: Peer;
let vera: Peer;
const store = () => useAppStore.getState();
const eventually = (check: () => void | Promise<void>) => vi.waitFor(check, { timeout: 8000, interval: 25 });
const cleanups: Array<() => void> = [];

/** Holds the answers of matching requests until `release`. */
function holdAnswers(match: (url: string, method: string) => boolean) {
  const original = globalThis.fetch;
  const held: Array<() => void> = [];
  vi.spyOn(globalThis, "fetch").mockImplementation(async (input, init) => {
    const response = await original(input, init);
    if (match(String(input), init?.method ?? "GET")) await new Promise<void>((release) => held.push(release));
    return response;
  });
  return { held, release: () => held.splice(0).forEach((release) => release()) };
}

async function signInAs(username: string): Promise<AuthResult> {
  const result = await authApi.login(username, PASSWORD, true);
  establishSession(result, true);
  return result;
}

/** A client as the shell runs it: one cache, the realtime connection while signed in. */
function startClient(): QueryClient {
  const client = createQueryClient();
  const stop = startRealtime(client);
  const unsubscribe = useAppStore.subscribe((state) => {
    if (state.status !== "authed") stop();
  });
  cleanups.push(stop, unsubscribe);
  return client;
}

function observe<T extends { subscribe(listener: () => void): () => void }>(observer: T): T {
  cleanups.push(observer.subscribe(() => {}));
  return observer;
}

beforeAll(async () => {
  server = await startServer();
  setApiBase(server.api);
  const email = "anna@example.org";
  await authApi.register({ email, username: "anna", displayName: "Анна", password: PASSWORD });
  establishSession(await authApi.confirmRegistration(email, await registrationCode(server.api, email)), true);
  boris = await Peer.signUp(server, "boris");
  vera = await Peer.signUp(server, "vera");
  setSessionExpiredHandler(() => {
    store().setUser(null);
    store().setStatus("anon");
  });
});
afterEach(() => {
  cleanups.splice(0).forEach((cleanup) => cleanup());
  vi.restoreAllMocks();
});
afterAll(async () => {
  setSessionExpiredHandler(null);
  boris.close();
  await server.stop();
});

describe("interleavings against the real server", () => {
  it("keeps a message that arrives while the open history is refetched", async () => {
    await signInAs("anna");
    const client = startClient();
    await eventually(() => expect(store().connection).toBe("online"));
    const direct = await chatsApi.createDirect(boris.id);
    const history = observe(new InfiniteQueryObserver(client, messagesQuery(direct.id)));
    await eventually(() => expect(history.getCurrentResult().isSuccess).toBe(true));

    const hold = holdAnswers((url, method) => method === "GET" && url.includes(`/chats/${direct.id}/messages`));
    void client.invalidateQueries({ queryKey: queryKeys.messages(direct.id) });
    await eventually(() => expect(hold.held).toHaveLength(1));
    const sent = await boris.call<{ message: Message }>("POST", `/chats/${direct.id}/messages`, {
      clientId: generateId(),
      text: "пока ты загружаешь",
    });
    const ids = () => flattenMessagePages(client.getQueryData(queryKeys.messages(direct.id))).messages.map((m) => m.id);
    await eventually(() => expect(ids()).toContain(sent.message.id));
    hold.release();
    await eventually(() => expect(history.getCurrentResult().isFetching).toBe(false));
    expect(ids()).toContain(sent.message.id);
  });

  it("drops a refresh that a new sign-in overtook", async () => {
    await signInAs("anna");
    await eventually(() => expect(storedRefreshToken()).not.toBeNull());
    const hold = holdAnswers((url) => url.endsWith("/auth/refresh"));
    const running = bootstrap();
    await eventually(() => expect(hold.held).toHaveLength(1));
    const borisSession = await signInAs("boris");
    hold.release();
    expect(await running).toBeNull();
    expect(accessToken.get()).toBe(borisSession.accessToken);
    await eventually(() => expect(storedRefreshToken()).toBe(borisSession.refreshToken));
  });

  it("shows the next account nothing of the one whose sessions were all revoked", async () => {
    await signInAs("anna");
    const client = startClient();
    const secret = await chatsApi.createDirect(vera.id);
    const list = observe(new QueryObserver(client, chatsQuery(false)));
    await eventually(() => expect(list.getCurrentResult().data?.map((c: Chat) => c.id)).toContain(secret.id));
    await eventually(() => expect(store().connection).toBe("online"));
    store().openChat(secret.id);

    // Another of Anna's devices ends every other session, this one included.
    const device = await fetch(`${server.api}/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ identifier: "anna", password: PASSWORD, remember: true, platform: "android" }),
    }).then((r) => r.json() as Promise<AuthResult>);
    await fetch(`${server.api}/auth/sessions/revoke-all`, { method: "POST", headers: { Authorization: `Bearer ${device.accessToken}` } });
    await eventually(() => expect(store().status).toBe("anon"));
    expect(store().activeChatId).toBeNull();

    await signInAs("boris");
    const borisList = observe(new QueryObserver(client, chatsQuery(false)));
    await eventually(() => expect(borisList.getCurrentResult().isSuccess).toBe(true));
    expect(borisList.getCurrentResult().data!.map((c: Chat) => c.id)).not.toContain(secret.id);
  });
});
