import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { io as ioClient } from "socket.io-client";
import { call, connect, registerUser, settle, signInAgain, startServer, type Device, type TestServer, type TestUser } from "./helpers.ts";

let server: TestServer;
const open: Device[] = [];
const device = async (user: TestUser) => {
  const d = await connect(server, user.token);
  open.push(d);
  return d;
};

beforeAll(async () => {
  server = await startServer();
});
afterEach(() => {
  for (const d of open.splice(0)) d.close();
});
afterAll(() => server.close());

/** Two users with two signed-in devices each, sharing a direct chat. */
async function pair() {
  const alice = await registerUser(server, undefined, "windows");
  const bob = await registerUser(server, undefined, "windows");
  const alice2 = await signInAgain(server, alice, "web");
  const bob2 = await signInAgain(server, bob, "android");
  const chatId = (await call(server, "/chats/direct", { token: alice.token, body: { userId: bob.id } })).body.id as string;
  const devices = { a1: await device(alice), a2: await device(alice2), b1: await device(bob), b2: await device(bob2) };
  return { alice, bob, alice2, bob2, chatId, ...devices };
}

describe("connection", () => {
  test("the handshake checks the token; a refused one is a connect error the client can retry", async () => {
    const user = await registerUser(server);
    await expect(connect(server, "not-a-token")).rejects.toThrow("unauthorized");
    const socket = ioClient(server.origin, { auth: { token: "" }, transports: ["websocket"], reconnection: false, forceNew: true });
    const error = await new Promise<Error & { data?: unknown }>((resolve) => socket.once("connect_error", resolve));
    expect(error.data).toEqual({ code: "UNAUTHORIZED", message: "Требуется вход" });
    // Same socket, renewed token: it connects.
    socket.auth = { token: user.token };
    const ready = new Promise((resolve) => socket.once("ready", resolve));
    socket.connect();
    expect(await ready).toEqual({ chatIds: [] });
    socket.close();
  });

  test("ready lists the caller's chats; a subscription to someone else's chat is ignored; a keep-alive gets no answer", async () => {
    const { alice, chatId, a1 } = await pair();
    expect(await a1.next("ready")).toEqual({ chatIds: [chatId] });
    a1.socket.emit("ping");
    const stranger = await registerUser(server);
    const spy = await device(stranger);
    spy.socket.emit("chat:subscribe", { chatId });
    spy.socket.emit("chat:subscribe", chatId);
    await settle();
    await call(server, `/chats/${chatId}/messages`, { token: alice.token, body: { clientId: "secret-1", text: "private" } });
    await a1.next("message:new");
    await settle();
    expect(spy.all("message:new")).toEqual([]);
    // Answering every client's keep-alive would double what an idle connection costs the server.
    expect(a1.events.map((e) => e.event).filter((e) => e !== "presence:update")).toEqual(["ready", "message:new"]);
  });
});

describe("events reach exactly the right devices", () => {
  test("a new message reaches all four devices; typing reaches only the other person's devices", async () => {
    const { alice, chatId, a1, a2, b1, b2 } = await pair();
    const sent = await call(server, `/chats/${chatId}/messages`, { token: alice.token, body: { clientId: "hello-001", text: "hello" } });
    for (const d of [a1, a2, b1, b2]) {
      const event = await d.next("message:new");
      expect(event.chatId).toBe(chatId);
      expect(event.message).toMatchObject({ id: sent.body.message.id, text: "hello", clientId: "hello-001" });
    }
    expect((await b1.next("message:new")).chat).toMatchObject({ id: chatId, unreadCount: 1, title: alice.displayName });
    expect((await a1.next("message:new")).chat).toMatchObject({ unreadCount: 0 });

    a1.socket.emit("typing:set", { chatId, isTyping: true });
    const typing = await b1.next("typing:update");
    expect(typing).toEqual({ chatId, userId: alice.id, displayName: alice.displayName, isTyping: true });
    await b2.next("typing:update");
    await settle();
    expect(a1.all("typing:update")).toEqual([]);
    expect(a2.all("typing:update")).toEqual([]);
  });

  test("read marks: the reader's devices always hear of it, the sender only with read receipts on", async () => {
    const { alice, bob, chatId, a1, b2 } = await pair();
    const m = (await call(server, `/chats/${chatId}/messages`, { token: alice.token, body: { clientId: "read-0001", text: "read me" } })).body.message;
    await b2.next("message:new");
    b2.socket.emit("message:read", { chatId, seq: m.seq });
    expect(await a1.next("message:read")).toEqual({ chatId, userId: bob.id });
    const page = await call(server, `/chats/${chatId}/messages`, { token: alice.token });
    expect(page.body.items.at(-1).readCount).toBe(1);

    await call(server, "/users/me/settings", { method: "PATCH", token: bob.token, body: { readReceipts: false } });
    const m2 = (await call(server, `/chats/${chatId}/messages`, { token: alice.token, body: { clientId: "read-0002", text: "again" } })).body.message;
    await b2.next("message:new", (e) => e.message.id === m2.id);
    b2.socket.emit("message:read", { chatId, seq: m2.seq });
    await b2.next("message:read", () => b2.all("message:read").length === 2);
    await settle();
    expect(a1.all("message:read")).toHaveLength(1);
  });

  test("edits, reactions (reacted per viewer), deletions and pins are pushed to every member", async () => {
    const { alice, bob, chatId, a2, b1 } = await pair();
    const m = (await call(server, `/chats/${chatId}/messages`, { token: alice.token, body: { clientId: "evt-00001", text: "v1" } })).body.message;
    await call(server, `/messages/${m.id}`, { method: "PATCH", token: alice.token, body: { text: "v2" } });
    expect((await b1.next("message:updated")).message).toMatchObject({ id: m.id, text: "v2" });

    await call(server, `/messages/${m.id}/reactions`, { token: bob.token, body: { emoji: "👍" } });
    expect(await b1.next("message:reactions")).toEqual({ chatId, messageId: m.id, reactions: [{ emoji: "👍", count: 1, reacted: true }] });
    expect(await a2.next("message:reactions")).toEqual({ chatId, messageId: m.id, reactions: [{ emoji: "👍", count: 1, reacted: false }] });

    await call(server, `/messages/${m.id}/pin`, { method: "POST", token: bob.token });
    expect((await a2.next("message:updated", (e) => e.message.pinnedAt !== null)).message.id).toBe(m.id);

    await call(server, `/messages/${m.id}`, { method: "DELETE", token: alice.token });
    const deleted = await b1.next("message:deleted");
    expect(deleted).toMatchObject({ chatId, messageId: m.id, message: { id: m.id, text: null } });
    expect(deleted.message.deletedAt).toBeTruthy();
  });

  test("chat events: created for new members, updated per member, removed for those who left", async () => {
    const owner = await registerUser(server);
    const guest = await registerUser(server);
    const guest2 = await signInAgain(server, guest);
    const [o, g1, g2] = [await device(owner), await device(guest), await device(guest2)];
    const chat = (await call(server, "/chats/group", { token: owner.token, body: { title: "Live" } })).body;
    expect((await o.next("chat:created")).chat).toMatchObject({ id: chat.id, myRole: "owner" });

    await call(server, `/chats/${chat.id}/members`, { token: owner.token, body: { userIds: [guest.id] } });
    for (const g of [g1, g2]) expect((await g.next("chat:created")).chat).toMatchObject({ id: chat.id, myRole: "member" });
    // Joined devices receive the chat's messages without subscribing themselves.
    await call(server, `/chats/${chat.id}/messages`, { token: owner.token, body: { clientId: "live-0001", text: "welcome" } });
    await g2.next("message:new", (e) => e.message.text === "welcome");

    await call(server, `/chats/${chat.id}/members/${guest.id}/role`, { token: owner.token, body: { role: "admin" } });
    expect((await g1.next("chat:updated", (e) => e.chat.myRole === "admin")).chat.id).toBe(chat.id);
    expect((await o.next("chat:updated")).chat.myRole).toBe("owner");

    await call(server, `/chats/${chat.id}/preferences`, { method: "PATCH", token: guest.token, body: { muted: true } });
    await g2.next("chat:updated", (e) => e.chat.muted === true);

    await call(server, `/chats/${chat.id}/members/${guest.id}`, { method: "DELETE", token: owner.token });
    expect(await g1.next("chat:removed")).toEqual({ chatId: chat.id });
    await call(server, `/chats/${chat.id}/messages`, { token: owner.token, body: { clientId: "live-0002", text: "after" } });
    await o.next("message:new", (e) => e.message.text === "after");
    await settle();
    expect(g1.all("message:new").some((e) => e.message.text === "after")).toBe(false);
  });

  test("members added later hear nothing of messages from before they joined and cannot reply to them", async () => {
    const [owner, early, late] = [await registerUser(server), await registerUser(server), await registerUser(server)];
    const chatId = (await call(server, "/chats/group", { token: owner.token, body: { title: "History", memberIds: [early.id] } })).body.id;
    const say = async (clientId: string, text: string, extra: Record<string, unknown> = {}) =>
      call(server, `/chats/${chatId}/messages`, { token: owner.token, body: { clientId, text, ...extra } });
    const old = (await say("old-00001", "before you came")).body.message;
    const older = (await say("old-00002", "also before")).body.message;
    await call(server, `/chats/${chatId}/members`, { token: owner.token, body: { userIds: [late.id] } });
    const [e, l] = [await device(early), await device(late)];

    await call(server, `/messages/${old.id}`, { method: "PATCH", token: owner.token, body: { text: "edited secret" } });
    await call(server, `/messages/${old.id}/reactions`, { token: early.token, body: { emoji: "👍" } });
    await call(server, `/messages/${old.id}/pin`, { method: "POST", token: owner.token });
    await call(server, `/messages/${old.id}`, { method: "DELETE", token: owner.token });
    await e.next("message:deleted", (p) => p.messageId === old.id);
    expect(e.all("message:updated").filter((p) => p.message.id === old.id)).toHaveLength(2);
    expect(e.all("message:reactions")).toHaveLength(1);

    // A later message's events do reach the new member, so the silence above is not a slow socket.
    const fresh = (await say("new-00001", "after you came")).body.message;
    await call(server, `/messages/${fresh.id}/reactions`, { token: early.token, body: { emoji: "👍" } });
    await l.next("message:reactions", (p) => p.messageId === fresh.id);
    await settle();
    const aboutOld = l.events.filter((ev) => ev.payload?.messageId === old.id || ev.payload?.message?.id === old.id);
    expect(aboutOld).toEqual([]);

    const reply = await call(server, `/chats/${chatId}/messages`, { token: late.token, body: { clientId: "late-reply", text: "what?", replyToId: older.id } });
    expect(reply.status).toBe(404);
    expect(reply.body).toEqual({ message: "Сообщение для ответа не найдено", code: "REPLY_NOT_FOUND" });
    const allowed = await call(server, `/chats/${chatId}/messages`, { token: late.token, body: { clientId: "late-ok01", text: "ok", replyToId: fresh.id } });
    expect(allowed.status).toBe(201);
    expect(allowed.body.message.replyTo).toMatchObject({ id: fresh.id, text: "after you came" });
  });

  test("a block stops typing both ways; a deleted direct chat gets no more chat updates", async () => {
    const { alice, bob, chatId, a1, a2, b1, b2 } = await pair();
    await call(server, `/users/${bob.id}/block`, { method: "POST", token: alice.token });
    expect((await a2.next("chat:updated")).chat.peer.blockedByMe).toBe(true);
    b1.socket.emit("typing:set", { chatId, isTyping: true });
    a1.socket.emit("typing:set", { chatId, isTyping: true });
    await settle();
    expect([...a1.all("typing:update"), ...a2.all("typing:update"), ...b2.all("typing:update")]).toEqual([]);

    // Deleted by Alice: unblocking must not push the chat back into her lists.
    await call(server, `/chats/${chatId}`, { method: "DELETE", token: alice.token });
    await a1.next("chat:removed");
    await call(server, `/users/${bob.id}/block`, { method: "DELETE", token: alice.token });
    await settle();
    expect(a1.all("chat:updated")).toHaveLength(1);
  });

  test("profile changes: full record to the user's devices, no e-mail to others", async () => {
    const { alice, a2, b1 } = await pair();
    await call(server, "/users/me", { method: "PATCH", token: alice.token, body: { displayName: "Алиса" } });
    const own = await a2.next("user:updated");
    expect(own).toMatchObject({ self: true, user: { id: alice.id, displayName: "Алиса", email: alice.email } });
    const other = await b1.next("user:updated");
    expect(other).toMatchObject({ self: false, user: { id: alice.id, displayName: "Алиса" } });
    expect(other.user.email).not.toBe(alice.email);
  });
});

describe("presence", () => {
  test("online on the first device, offline with last seen after the last one; hidden by privacy", async () => {
    const alice = await registerUser(server);
    const bob = await registerUser(server);
    await call(server, "/chats/direct", { token: alice.token, body: { userId: bob.id } });
    const watcher = await device(bob);
    const first = await device(alice);
    expect(await watcher.next("presence:update")).toMatchObject({ userId: alice.id, presence: "online" });
    const alice2 = await signInAgain(server, alice);
    const second = await device(alice2);
    first.close();
    await settle();
    expect(watcher.all("presence:update")).toHaveLength(1);
    second.close();
    const offline = await watcher.next("presence:update", (e) => e.presence === "offline");
    expect(Date.parse(offline.lastSeenAt)).toBeGreaterThan(Date.now() - 5000);

    await call(server, "/users/me/settings", { method: "PATCH", token: alice.token, body: { presencePrivacy: "nobody", lastSeenPrivacy: "nobody" } });
    expect(await watcher.next("presence:update", (e) => e.presence === "hidden")).toEqual({ userId: alice.id, presence: "hidden", lastSeenAt: null });
    await device(alice);
    await settle();
    expect(watcher.all("presence:update")).toHaveLength(3);
    const summary = await call(server, `/users/search?q=${alice.username}`, { token: bob.token });
    expect(summary.body[0]).toMatchObject({ id: alice.id, presence: "hidden" });
    const chat = (await call(server, "/chats", { token: bob.token })).body[0];
    expect(chat.peer).toMatchObject({ presence: "hidden", lastSeenAt: null });
  });
});

test("a revoked session is told and disconnected; the user's other devices only hear which one ended", async () => {
  const { alice, alice2, a1, a2 } = await pair();
  const sessions = (await call(server, "/auth/sessions", { token: alice.token })).body as { id: string; current: boolean }[];
  const webSession = sessions.find((s) => !s.current);
  expect(webSession).toBeDefined();
  const gone = new Promise<void>((resolve) => a2.socket.once("disconnect", () => resolve()));
  await call(server, `/auth/sessions/${webSession?.id}`, { method: "DELETE", token: alice.token });
  expect(await a2.next("session:revoked")).toEqual({ sessionId: "all" });
  await gone;
  expect(await a1.next("session:revoked")).toEqual({ sessionId: webSession?.id });
  await expect(connect(server, alice2.token)).rejects.toThrow("unauthorized");
});
