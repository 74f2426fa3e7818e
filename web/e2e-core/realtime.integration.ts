import { InfiniteQueryObserver, QueryObserver, type QueryClient } from "@tanstack/react-query";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { Peer, PASSWORD, registrationCode, startServer, type RunningServer } from "./server";
import { desktopHost } from "./host";
import { authApi, chatsApi, messagesApi, setApiBase, usersApi } from "../core/api";
import type { AuthResult, Chat, Message } from "@ombrix/protocol";
import { establishSession } from "../core/session";
import { generateId, useAppStore } from "../core/store";
import {
  chatQuery,
  chatsQuery,
  createQueryClient,
  flattenMessagePages,
  insertPendingMessage,
  isPendingMessage,
  messagesQuery,
  queryKeys,
  settlePendingMessage,
} from "../core/cache";
import { startRealtime } from "../core/realtime";

let server: RunningServer;
let boris: Peer;
let client: QueryClient;
let stopRealtime: () => void;
let direct: Chat;
const unsubscribe: Array<() => void> = [];

const store = () => useAppStore.getState();
const chats = () => client.getQueryData<Chat[]>(queryKeys.chats(false)) ?? [];
const history = (chatId: string) => flattenMessagePages(client.getQueryData(messagesQuery(chatId).queryKey)).messages;
const eventually = (check: () => void) => vi.waitFor(check, { timeout: 5000, interval: 25 });

function watch(observer: { subscribe(listener: () => void): () => void }) {
  unsubscribe.push(observer.subscribe(() => {}));
}

beforeAll(async () => {
  server = await startServer();
  setApiBase(server.api);
  const email = "anna@example.org";
  await authApi.register({ email, username: "anna", displayName: "Анна", password: PASSWORD });
  establishSession(await authApi.confirmRegistration(email, await registrationCode(server.api, email)), true);
  boris = await Peer.signUp(server, "boris");
  await boris.connect();

  client = createQueryClient();
  stopRealtime = startRealtime(client);
  await eventually(() => expect(store().connection).toBe("online"));
  direct = await chatsApi.createDirect(boris.id);
  watch(new QueryObserver(client, chatsQuery(false)));
  watch(new InfiniteQueryObserver(client, messagesQuery(direct.id)));
  await eventually(() => expect(chats().map((c) => c.id)).toContain(direct.id));
  await eventually(() => expect(client.getQueryData(messagesQuery(direct.id).queryKey)).toBeDefined());
});

afterAll(async () => {
  unsubscribe.forEach((u) => u());
  stopRealtime();
  boris.close();
  await server.stop();
});

describe("sending", () => {
  it("shows a pending message at once and settles it into exactly one stored copy", async () => {
    const clientId = generateId();
    insertPendingMessage(client, direct.id, { clientId, text: "Привет", createdAt: new Date().toISOString(), attachments: [] });
    expect(history(direct.id).filter(isPendingMessage)).toMatchObject([{ text: "Привет", senderId: store().user!.id }]);

    const received = new Promise<{ message: Message }>((resolve) => boris.socket!.once("message:new", resolve));
    const sent = await messagesApi.send(direct.id, { clientId, text: "Привет" });
    settlePendingMessage(client, direct.id, clientId, sent.message);
    expect((await received).message.id).toBe(sent.message.id);

    // The sender's own realtime copy arrives too; the list still holds the message once.
    await eventually(() => expect(chats().find((c) => c.id === direct.id)?.lastMessage?.id).toBe(sent.message.id));
    const list = history(direct.id);
    expect(list.filter((m) => m.id === sent.message.id)).toHaveLength(1);
    expect(list.some(isPendingMessage)).toBe(false);
    expect(chats().find((c) => c.id === direct.id)?.unreadCount).toBe(0);
  });
});

describe("events from another user", () => {
  let incoming: Message;

  it("message:new adds the message, counts it unread and asks the host for a notification", async () => {
    incoming = (await boris.call<{ message: Message }>("POST", `/chats/${direct.id}/messages`, { clientId: generateId(), text: "Как дела?" })).message;
    await eventually(() => expect(history(direct.id).map((m) => m.id)).toContain(incoming.id));
    expect(chats().find((c) => c.id === direct.id)).toMatchObject({ unreadCount: 1, lastMessage: { id: incoming.id } });
    expect(desktopHost.toasts).toContainEqual({ title: "boris", body: "Как дела?" });
  });

  it("message:updated, message:reactions and message:deleted change the cached message", async () => {
    await boris.call("PATCH", `/messages/${incoming.id}`, { text: "Как ты?" });
    await eventually(() => expect(history(direct.id).find((m) => m.id === incoming.id)?.text).toBe("Как ты?"));

    await boris.call("POST", `/messages/${incoming.id}/reactions`, { emoji: "👍" });
    await eventually(() =>
      expect(history(direct.id).find((m) => m.id === incoming.id)?.reactions).toEqual([{ emoji: "👍", count: 1, reacted: false }]),
    );

    await boris.call("DELETE", `/messages/${incoming.id}`);
    await eventually(() =>
      expect(history(direct.id).find((m) => m.id === incoming.id)).toMatchObject({ deletedAt: expect.any(String), text: null }),
    );
  });

  it("message:read of the open chat brings the read count of my message", async () => {
    useAppStore.getState().openChat(direct.id);
    const { message: mine } = await messagesApi.send(direct.id, { clientId: generateId(), text: "Ты тут?" });
    await eventually(() => expect(history(direct.id).find((m) => m.id === mine.id)?.readCount).toBe(0));
    boris.socket!.emit("message:read", { chatId: direct.id, seq: mine.seq });
    await eventually(() => expect(history(direct.id).find((m) => m.id === mine.id)?.readCount).toBe(1));
  });

  it("typing:update and presence:update reach the store", async () => {
    boris.socket!.emit("typing:set", { chatId: direct.id, isTyping: true });
    await eventually(() => expect(store().typing[direct.id]).toMatchObject([{ userId: boris.id, displayName: "boris" }]));
    boris.socket!.emit("typing:set", { chatId: direct.id, isTyping: false });
    await eventually(() => expect(store().typing[direct.id]).toEqual([]));

    boris.close();
    await eventually(() => expect(store().presence[boris.id]?.presence).toBe("offline"));
    await boris.connect();
    await eventually(() => expect(store().presence[boris.id]?.presence).toBe("online"));
  });

  it("chat:created, chat:updated and chat:removed keep the lists and the open chat current", async () => {
    const group = await boris.call<Chat>("POST", "/chats/group", { title: "Команда", memberIds: [store().user!.id] });
    await eventually(() => expect(chats().find((c) => c.id === group.id)?.title).toBe("Команда"));

    watch(new QueryObserver(client, chatQuery(group.id)));
    await boris.call("PATCH", `/chats/${group.id}`, { title: "Команда 2" });
    await eventually(() => expect(client.getQueryData<Chat>(queryKeys.chat(group.id))?.title).toBe("Команда 2"));
    expect(chats().find((c) => c.id === group.id)?.title).toBe("Команда 2");

    useAppStore.getState().openChat(group.id);
    await boris.call("DELETE", `/chats/${group.id}/members/${store().user!.id}`);
    await eventually(() => expect(store().activeChatId).toBeNull());
    expect(chats().some((c) => c.id === group.id)).toBe(false);
    expect(store().toasts.map((t) => t.title)).toContain("Чат больше недоступен");
  });
});

describe("events about my own account", () => {
  async function otherDevice(): Promise<AuthResult> {
    const response = await fetch(`${server.api}/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ identifier: "anna", password: PASSWORD, remember: true, platform: "android" }),
    });
    return (await response.json()) as AuthResult;
  }

  it("user:updated takes over my profile changed elsewhere", async () => {
    const device = await otherDevice();
    await fetch(`${server.api}/users/me`, {
      method: "PATCH",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${device.accessToken}` },
      body: JSON.stringify({ displayName: "Анна К." }),
    });
    await eventually(() => expect(store().user?.displayName).toBe("Анна К."));
  });

  it("session:revoked of another device refreshes the device list with a notice", async () => {
    await otherDevice();
    const other = (await authApi.sessions()).find((s) => !s.current)!;
    await authApi.revokeSession(other.id);
    await eventually(() => expect(store().toasts.map((t) => t.title)).toContain("Одна из сессий завершена"));
  });

  it("session:revoked of this session signs the client out when the token cannot be renewed", async () => {
    const device = await otherDevice();
    await fetch(`${server.api}/auth/sessions/revoke-all`, {
      method: "POST",
      headers: { Authorization: `Bearer ${device.accessToken}` },
    });
    await eventually(() => expect(store().status).toBe("anon"));
    expect(store().user).toBeNull();
    await expect(usersApi.me()).rejects.toMatchObject({ code: "SESSION_EXPIRED" });
  });
});
