import { afterAll, beforeAll, expect, test } from "vitest";
import { call, registerUser, startServer, type TestServer } from "./helpers.ts";

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());

const keys = (value: object) => Object.keys(value).sort();

// Every record carries the fields the clients read, under these exact names (extra fields are allowed
// only where listed).
const USER = ["avatarUrl", "bio", "displayName", "email", "id", "language", "lastSeenPrivacy", "notifyMessages", "notifySound", "presencePrivacy", "readReceipts", "textScale", "theme", "username"];
const SUMMARY = ["avatarUrl", "displayName", "id", "presence", "username"];
const PEER = ["avatarUrl", "bio", "blockedByMe", "displayName", "id", "lastSeenAt", "presence", "username"];
const MEMBER = ["avatarUrl", "displayName", "presence", "role", "userId", "username"];
const CHAT = ["archived", "avatarUrl", "createdAt", "description", "id", "lastActivityAt", "lastMessage", "memberCount", "muted", "myRole", "peer", "pinned", "title", "type", "unreadCount"];
const MESSAGE = ["attachments", "chatId", "clientId", "createdAt", "deletedAt", "editedAt", "forwardedFrom", "id", "pinnedAt", "reactions", "readCount", "replyTo", "senderId", "senderName", "seq", "system", "text", "type"];
const REPLY = ["deleted", "id", "senderId", "senderName", "text", "type"];
const ATTACHMENT = ["durationSec", "fileName", "id", "kind", "mimeType", "size", "url"];
const SESSION = ["current", "deviceName", "id", "lastUsedAt", "platform"];

test("records carry their fields under the agreed names", async () => {
  const a = await registerUser(server);
  const b = await registerUser(server);
  expect(keys((await call(server, "/users/me", { token: a.token })).body)).toEqual(USER);
  expect(keys((await call(server, `/users/search?q=${b.username}`, { token: a.token })).body[0])).toEqual(SUMMARY);
  expect(keys((await call(server, "/auth/sessions", { token: a.token })).body[0])).toEqual(SESSION);

  const chat = (await call(server, "/chats/direct", { token: a.token, body: { userId: b.id } })).body;
  expect(keys(chat)).toEqual([...CHAT, "members"].sort());
  expect(keys(chat.peer)).toEqual(PEER);
  expect(keys(chat.members[0])).toEqual(MEMBER);

  const form = new FormData();
  form.append("file", new Blob(["x"], { type: "audio/ogg" }), "voice.ogg");
  const uploaded = await fetch(`${server.base}/files?chatId=${chat.id}&durationSec=2`, { method: "POST", headers: { authorization: `Bearer ${a.token}` }, body: form });
  const { attachment } = (await uploaded.json()) as { attachment: { id: string } };
  expect(keys(attachment)).toEqual(ATTACHMENT);

  const first = (await call(server, `/chats/${chat.id}/messages`, { token: a.token, body: { clientId: "rec-0001", text: "a" } })).body;
  expect(keys(first)).toEqual(["message"]);
  const second = (await call(server, `/chats/${chat.id}/messages`, { token: a.token, body: { clientId: "rec-0002", attachmentIds: [attachment.id], replyToId: first.message.id } })).body.message;
  expect(keys(second)).toEqual(MESSAGE);
  expect(second.type).toBe("voice");
  expect(keys(second.replyTo)).toEqual(REPLY);
  await call(server, `/messages/${second.id}/reactions`, { token: a.token, body: { emoji: "🙂" } });

  const page = (await call(server, `/chats/${chat.id}/messages`, { token: a.token })).body;
  expect(keys(page)).toEqual(["chatSeq", "hasMore", "items"]);
  expect(keys(page.items[1].reactions[0])).toEqual(["count", "emoji", "reacted"]);

  const list = (await call(server, "/chats", { token: b.token })).body;
  expect(keys(list[0])).toEqual(CHAT);
  expect(keys(list[0].lastMessage)).toEqual(MESSAGE);
  expect(keys((await call(server, "/chats/unread", { token: a.token })).body)).toEqual(["total"]);
  expect(keys((await call(server, "/auth/sessions/revoke-all", { method: "POST", token: a.token })).body)).toEqual(["count"]);

  // Timestamps are ISO 8601 texts.
  for (const stamp of [chat.createdAt, chat.lastActivityAt, second.createdAt]) expect(new Date(stamp).toISOString()).toBe(stamp);
});
