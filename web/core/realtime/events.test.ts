import { QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { createEventHandlers, type RealtimeEffects } from "./events";
import type { RefreshOutcome } from "../session/refresh";
import { queryKeys } from "../cache/keys";
import { flattenMessagePages, type MessagePages } from "../cache/messageOps";
import { useAppStore } from "../store/store";
import { chat, message, page } from "../testing/records";
import type { Chat, User } from "@ombrix/protocol";

const ME = { id: "user-0001", displayName: "Анна", notifyMessages: true } as User;
const CHAT = "chat-0001";

let client: QueryClient;
type Mocked = "notify" | "playSound" | "sendRead" | "subscribe" | "refresh";
let fx: Omit<RealtimeEffects, Mocked> & { [K in Mocked]: Mock<RealtimeEffects[K]> };
let visible: boolean;
let handlers: ReturnType<typeof createEventHandlers>;

function setup(options: { user?: Partial<User>; sound?: boolean; active?: string | null; chats?: Chat[] | null } = {}) {
  useAppStore.setState({
    user: { ...ME, ...options.user },
    soundEnabled: options.sound ?? true,
    activeChatId: options.active ?? null,
    toasts: [],
    status: "authed",
  });
  if (options.chats !== null) client.setQueryData(queryKeys.chats(false), options.chats ?? [chat(CHAT, { unreadCount: 2 })]);
  client.setQueryData<MessagePages>(queryKeys.messages(CHAT), { pages: [page([message("m1", 1)], false, 1)], pageParams: [undefined] });
}

const chatList = (archived = false) => client.getQueryData<Chat[]>(queryKeys.chats(archived));
const history = () => flattenMessagePages(client.getQueryData<MessagePages>(queryKeys.messages(CHAT)));
const isInvalidated = (key: readonly unknown[]) => client.getQueryState(key)?.isInvalidated ?? false;

beforeEach(() => {
  client = new QueryClient();
  visible = true;
  fx = {
    notify: vi.fn(),
    playSound: vi.fn(),
    sendRead: vi.fn(),
    subscribe: vi.fn(),
    refresh: vi.fn(async (): Promise<RefreshOutcome> => ({ kind: "refused" })),
    isVisible: () => visible,
  };
  handlers = createEventHandlers(client, fx);
});

describe("message:new", () => {
  const incoming = message("m2", 2, { text: "привет" });

  it.each<[string, { active?: string; visible?: boolean; mine?: boolean; notifyMessages?: boolean; sound?: boolean; muted?: boolean },
    { unread: number; notify: boolean; sound: boolean; read: boolean }]>([
    ["another chat", {}, { unread: 3, notify: true, sound: true, read: false }],
    ["the open chat in a hidden window", { active: CHAT, visible: false }, { unread: 3, notify: true, sound: true, read: false }],
    ["the open chat in view", { active: CHAT }, { unread: 0, notify: false, sound: false, read: true }],
    ["my own message from another device", { mine: true }, { unread: 0, notify: false, sound: false, read: false }],
    ["notifications off, sound on", { notifyMessages: false }, { unread: 3, notify: false, sound: true, read: false }],
    ["sound off", { sound: false }, { unread: 3, notify: true, sound: false, read: false }],
    ["a muted chat", { muted: true }, { unread: 3, notify: false, sound: false, read: false }],
  ])("for %s", (_label, c, expected) => {
    setup({
      active: c.active ?? null,
      sound: c.sound,
      user: { notifyMessages: c.notifyMessages ?? true },
      chats: [chat(CHAT, { unreadCount: 2, muted: c.muted ?? false })],
    });
    visible = c.visible ?? true;
    const msg = c.mine ? { ...incoming, senderId: ME.id } : incoming;
    handlers["message:new"]!({ chatId: CHAT, message: msg });

    expect(history().messages.map((m) => m.id)).toEqual(["m1", "m2"]);
    expect(history().chatSeq).toBe(2);
    expect(chatList()![0]).toMatchObject({ unreadCount: expected.unread, lastMessage: msg, lastActivityAt: msg.createdAt });
    expect(fx.notify).toHaveBeenCalledTimes(expected.notify ? 1 : 0);
    expect(fx.playSound).toHaveBeenCalledTimes(expected.sound ? 1 : 0);
    if (expected.read) expect(fx.sendRead).toHaveBeenCalledWith(CHAT, 2);
    else expect(fx.sendRead).not.toHaveBeenCalled();
  });

  it("a repeated event leaves one copy, counts once and moves the chat to the top", () => {
    setup({ chats: [chat("chat-9999", { lastActivityAt: "2026-01-01T11:00:00Z" }), chat(CHAT, { unreadCount: 2 })] });
    handlers["message:new"]!({ chatId: CHAT, message: incoming });
    handlers["message:new"]!({ chatId: CHAT, message: incoming });
    expect(history().messages.map((m) => m.id)).toEqual(["m1", "m2"]);
    expect(chatList()!.map((c) => c.id)).toEqual([CHAT, "chat-9999"]);
    expect(chatList()![0]!.unreadCount).toBe(3);
  });

  it("does not count again a message that came in with its chat", () => {
    setup({ chats: [] });
    handlers["chat:created"]!({ chat: chat(CHAT, { unreadCount: 1, lastMessage: incoming }) });
    handlers["message:new"]!({ chatId: CHAT, message: incoming });
    expect(chatList()!.find((c) => c.id === CHAT)!.unreadCount).toBe(1);
  });

  it("for a chat missing from the list invalidates it and notifies with the payload's chat", () => {
    setup({ chats: [] });
    const group = chat(CHAT, { type: "group", title: "Команда" });
    handlers["message:new"]!({ chatId: CHAT, message: { ...incoming, text: null, attachments: [] }, chat: group });
    expect(isInvalidated(queryKeys.chats(false))).toBe(true);
    expect(chatList()).toEqual([]);
    expect(fx.notify).toHaveBeenCalledWith({
      title: "Команда",
      body: "Борис: вложение",
      tag: `chat-${CHAT}`,
      data: { chatId: CHAT },
    });
  });

  it("cuts group texts to 80 and direct texts to 120 characters", () => {
    setup({ chats: [chat(CHAT, { type: "group", title: "Команда" })] });
    handlers["message:new"]!({ chatId: CHAT, message: { ...incoming, text: "x".repeat(200) } });
    expect(fx.notify.mock.calls[0]![0].body).toBe(`Борис: ${"x".repeat(79)}…`);

    setup({ chats: [chat(CHAT, { type: "direct" })] });
    handlers["message:new"]!({ chatId: CHAT, message: { ...incoming, id: "m3", text: "y".repeat(200) } });
    expect(fx.notify.mock.calls[1]![0]).toMatchObject({ title: "Борис", body: `${"y".repeat(119)}…` });
  });

  it("updates an archived chat without touching its unread count, and plays the sound for an unknown chat", () => {
    setup({ chats: null });
    client.setQueryData(queryKeys.chats(true), [chat(CHAT, { archived: true, unreadCount: 4 })]);
    handlers["message:new"]!({ chatId: CHAT, message: incoming });
    expect(chatList(true)![0]).toMatchObject({ unreadCount: 4, lastMessage: incoming });
    expect(chatList()).toBeUndefined();
    expect(fx.notify).not.toHaveBeenCalled();
    expect(fx.playSound).toHaveBeenCalledOnce();
  });

  it("keeps a muted archived chat silent", () => {
    setup({ chats: [] });
    client.setQueryData(queryKeys.chats(true), [chat(CHAT, { type: "group", archived: true, muted: true })]);
    handlers["message:new"]!({ chatId: CHAT, message: incoming });
    expect(fx.playSound).not.toHaveBeenCalled();
    expect(fx.notify).not.toHaveBeenCalled();
  });
});

describe("message changes", () => {
  beforeEach(() => setup());

  it("message:deleted removes the message, or shows the tombstone and refreshes the pinned list", () => {
    handlers["message:deleted"]!({ chatId: CHAT, messageId: "m1" });
    expect(history().messages).toEqual([]);

    setup();
    client.setQueryData(queryKeys.pinned(CHAT), []);
    const tombstone = message("m1", 1, { deletedAt: "2026-01-02T00:00:00Z", text: null });
    handlers["message:deleted"]!({ chatId: CHAT, messageId: "m1", message: tombstone });
    expect(history().messages).toEqual([tombstone]);
    expect(isInvalidated(queryKeys.pinned(CHAT))).toBe(true);
  });

  it("message:updated and message:reactions change the message in place", () => {
    handlers["message:updated"]!({ chatId: CHAT, message: message("m1", 1, { text: "edited" }) });
    const reactions = [{ emoji: "🔥", count: 2, reacted: false }];
    handlers["message:reactions"]!({ chatId: CHAT, messageId: "m1", reactions });
    expect(history().messages[0]).toMatchObject({ text: "edited", reactions });
  });

  it("message:read by me on another device clears the unread count; in the open chat it refetches read marks", () => {
    setup({ active: CHAT });
    client.setQueryData(queryKeys.chats(true), [chat("chat-arch", { archived: true, unreadCount: 5 })]);
    handlers["message:read"]!({ chatId: CHAT, userId: ME.id });
    handlers["message:read"]!({ chatId: "chat-arch", userId: ME.id });
    expect(chatList()![0]!.unreadCount).toBe(0);
    expect(chatList(true)![0]!.unreadCount).toBe(0);
    expect(isInvalidated(queryKeys.messages(CHAT))).toBe(true);
  });
});

describe("chat and session events", () => {
  it("ready subscribes in order, goes online and invalidates lists and the open history", () => {
    setup({ active: CHAT });
    client.setQueryData(queryKeys.chats(true), [chat("chat-arch", { archived: true })]);
    useAppStore.setState({ connection: "connecting" });
    handlers.ready!({ chatIds: ["chat-a", "chat-b"] });
    expect(isInvalidated(queryKeys.chats(true))).toBe(true);
    expect(fx.subscribe.mock.calls).toEqual([["chat-a"], ["chat-b"]]);
    expect(useAppStore.getState().connection).toBe("online");
    expect(isInvalidated(queryKeys.chats(false))).toBe(true);
    expect(isInvalidated(queryKeys.messages(CHAT))).toBe(true);
  });

  it("chat:created subscribes and adds the chat even to a list never loaded", () => {
    setup({ chats: null });
    handlers["chat:created"]!({ chat: chat("chat-new1") });
    expect(fx.subscribe).toHaveBeenCalledWith("chat-new1");
    expect(chatList()!.map((c) => c.id)).toEqual(["chat-new1"]);
    expect(isInvalidated(queryKeys.chats(false))).toBe(true);
  });

  it("chat:updated keeps the chat in the list its archived flag names and writes the detail", () => {
    setup();
    client.setQueryData(queryKeys.chats(true), []);
    const archived = chat(CHAT, { archived: true, title: "Новое имя" });
    handlers["chat:updated"]!({ chat: archived });
    expect(chatList()).toEqual([]);
    expect(chatList(true)).toEqual([archived]);
    expect(client.getQueryData(queryKeys.chat(CHAT))).toEqual(archived);

    const fresh = new QueryClient();
    createEventHandlers(fresh, fx)["chat:updated"]!({ chat: chat("chat-x") });
    expect(fresh.getQueryData(queryKeys.chats(false))).toBeUndefined();
    expect(fresh.getQueryData(queryKeys.chats(true))).toBeUndefined();
  });

  it("chat:removed of the open chat closes it with a notice", () => {
    setup({ active: CHAT });
    handlers["chat:removed"]!({ chatId: CHAT });
    expect(chatList()).toEqual([]);
    expect(chatList(true)).toBeUndefined();
    expect(useAppStore.getState().activeChatId).toBeNull();
    expect(useAppStore.getState().toasts).toMatchObject([{ title: "Чат больше недоступен", tone: "info" }]);
  });

  it("user:updated takes over only my own record", () => {
    setup();
    handlers["user:updated"]!({ user: { ...ME, id: "user-0002", displayName: "Чужой" }, self: true });
    expect(useAppStore.getState().user!.displayName).toBe("Анна");
    handlers["user:updated"]!({ user: { ...ME, displayName: "Анна К." }, self: true });
    expect(useAppStore.getState().user!.displayName).toBe("Анна К.");
    expect(isInvalidated(queryKeys.chats(false))).toBe(true);
  });

  it("typing and presence land in the store", () => {
    handlers["typing:update"]!({ chatId: CHAT, userId: "user-0002", displayName: "Борис", isTyping: true });
    expect(useAppStore.getState().typing[CHAT]).toMatchObject([{ userId: "user-0002", displayName: "Борис" }]);
    handlers["typing:update"]!({ chatId: CHAT, userId: "user-0002", displayName: "Борис", isTyping: false });
    expect(useAppStore.getState().typing[CHAT]).toEqual([]);
    handlers["presence:update"]!({ userId: "user-0002", presence: "online", lastSeenAt: null });
    expect(useAppStore.getState().presence["user-0002"]).toEqual({ presence: "online", lastSeenAt: null });
  });

  it.each<[string, RefreshOutcome, string]>([
    ["renews the token", { kind: "renewed", result: { accessToken: "new" } as never }, "authed"],
    ["cannot reach the server", { kind: "failed", error: new TypeError("Failed to fetch") }, "authed"],
    ["is refused", { kind: "refused" }, "anon"],
  ])("session:revoked of all when the refresh %s", async (_label, outcome, status) => {
    setup();
    fx.refresh.mockResolvedValueOnce(outcome);
    handlers["session:revoked"]!({ sessionId: "all" });
    await vi.waitFor(() => expect(fx.refresh).toHaveBeenCalledOnce());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(useAppStore.getState().status).toBe(status);
    if (status === "anon") expect(useAppStore.getState().user).toBeNull();
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("session:revoked of one other device refreshes the device list with a notice", () => {
    setup();
    client.setQueryData(queryKeys.sessions(), []);
    handlers["session:revoked"]!({ sessionId: "sess-0001" });
    expect(isInvalidated(queryKeys.sessions())).toBe(true);
    expect(useAppStore.getState().toasts).toMatchObject([{ title: "Одна из сессий завершена", tone: "info" }]);
  });
});
