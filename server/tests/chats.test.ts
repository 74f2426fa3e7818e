import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { UploadResult } from "@ombrix/protocol";
import { sweepAbandonedUploads } from "../src/files/service.ts";
import { call, registerUser, startServer, type TestServer, type TestUser } from "./helpers.ts";

let server: TestServer;
let owner: TestUser, admin: TestUser, member: TestUser, outsider: TestUser;
let groupId: string;

beforeAll(async () => {
  server = await startServer({ uploadLimit: 256 * 1024 });
  [owner, admin, member, outsider] = await Promise.all([registerUser(server), registerUser(server), registerUser(server), registerUser(server)]);
  const group = await call(server, "/chats/group", { token: owner.token, body: { title: "  Команда ", description: "d", memberIds: [admin.id, member.id, owner.id] } });
  groupId = group.body.id;
  await call(server, `/chats/${groupId}/members/${admin.id}/role`, { token: owner.token, body: { role: "admin" } });
});
afterAll(() => server.close());

const send = (user: TestUser, chatId: string, body: Record<string, unknown>) =>
  call(server, `/chats/${chatId}/messages`, { token: user.token, body: { clientId: `c-${Math.random().toString(36).slice(2)}`, ...body } });

async function direct(a: TestUser, b: TestUser): Promise<string> {
  return (await call(server, "/chats/direct", { token: a.token, body: { userId: b.id } })).body.id;
}

test("a group: roles, system notices, members and the chat record's fields", async () => {
  const chat = await call(server, `/chats/${groupId}`, { token: member.token });
  expect(chat.status).toBe(200);
  expect(chat.body).toMatchObject({ type: "group", title: "Команда", myRole: "member", memberCount: 3, pinned: false, muted: false, archived: false });
  expect(chat.body.members.map((m: { userId: string; role: string }) => [m.userId, m.role])).toEqual([
    [owner.id, "owner"],
    [admin.id, "admin"],
    [member.id, "member"],
  ]);
  expect(chat.body.lastMessage).toMatchObject({ system: true, type: "system", text: `${owner.displayName} создал(а) группу «Команда»` });
});

describe("who may do what", () => {
  test("an outsider reads nothing of a chat and cannot act on it", async () => {
    const { body } = await send(member, groupId, { text: "секрет" });
    const messageId = body.message.id;
    const refusals: [string, string, unknown?][] = [
      ["GET", `/chats/${groupId}`],
      ["GET", `/chats/${groupId}/messages`],
      ["POST", `/chats/${groupId}/messages`, { clientId: "outsider-1", text: "hi" }],
      ["GET", `/messages/pinned?chatId=${groupId}`],
      ["GET", `/chats/${groupId}/media`],
      ["GET", `/messages/search?q=секрет&chatId=${groupId}`],
      ["PATCH", `/messages/${messageId}`, { text: "changed" }],
      ["POST", `/messages/${messageId}/reactions`, { emoji: "👍" }],
      ["POST", `/messages/${messageId}/pin`],
      ["DELETE", `/messages/${messageId}`],
      ["POST", `/chats/${groupId}/read`, { seq: 1 }],
      ["PATCH", `/chats/${groupId}/preferences`, { muted: true }],
      ["POST", `/chats/${groupId}/leave`],
    ];
    for (const [method, path, body] of refusals) {
      const res = await call(server, path, { method, body, token: outsider.token });
      expect(res.status, `${method} ${path}`).toBe(404);
    }
    const search = await call(server, "/messages/search?q=секрет", { token: outsider.token });
    expect(search.body).toEqual([]);
  });

  test("a member cannot administer; an admin cannot remove the owner, set roles or hand the group over", async () => {
    const memberRefusals: [string, string, unknown?][] = [
      ["PATCH", `/chats/${groupId}`, { title: "Hijack" }],
      ["POST", `/chats/${groupId}/members`, { userIds: [outsider.id] }],
      ["DELETE", `/chats/${groupId}/members/${admin.id}`],
      ["POST", `/chats/${groupId}/members/${member.id}/role`, { role: "admin" }],
      ["POST", `/chats/${groupId}/transfer`, { userId: member.id }],
      ["DELETE", `/chats/${groupId}`],
    ];
    for (const [method, path, body] of memberRefusals) {
      const res = await call(server, path, { method, body, token: member.token });
      expect(res.status, `${method} ${path}`).toBe(403);
    }
    const { body } = await send(member, groupId, { text: "pin me" });
    expect((await call(server, `/messages/${body.message.id}/pin`, { token: member.token, method: "POST" })).status).toBe(403);

    expect((await call(server, `/chats/${groupId}/members/${owner.id}`, { method: "DELETE", token: admin.token })).status).toBe(403);
    expect((await call(server, `/chats/${groupId}/members/${member.id}/role`, { token: admin.token, body: { role: "admin" } })).status).toBe(403);
    expect((await call(server, `/chats/${groupId}/transfer`, { token: admin.token, body: { userId: admin.id } })).status).toBe(403);
    expect((await call(server, `/messages/${body.message.id}/pin`, { token: admin.token, method: "POST" })).status).toBe(200);
  });

  test("only the author edits, only text messages; others' messages are deleted by group managers only", async () => {
    const { body } = await send(member, groupId, { text: "mine" });
    const id = body.message.id;
    expect((await call(server, `/messages/${id}`, { method: "PATCH", token: admin.token, body: { text: "x" } })).status).toBe(403);
    const edited = await call(server, `/messages/${id}`, { method: "PATCH", token: member.token, body: { text: "  mine, edited " } });
    expect(edited.body).toMatchObject({ text: "mine, edited" });
    expect(edited.body.editedAt).toBeTruthy();

    const { body: other } = await send(owner, groupId, { text: "owner's" });
    expect((await call(server, `/messages/${other.message.id}`, { method: "DELETE", token: member.token })).status).toBe(403);
    const removed = await call(server, `/messages/${id}`, { method: "DELETE", token: admin.token });
    expect(removed.status).toBe(200);
    expect(removed.body.message).toMatchObject({ id, text: null, attachments: [], reactions: [] });
    expect(removed.body.message.deletedAt).toBeTruthy();
    expect((await call(server, `/messages/${id}`, { method: "PATCH", token: member.token, body: { text: "back" } })).status).toBe(400);
  });

  test("a blocked person cannot write to the one who blocked them", async () => {
    const chatId = await direct(outsider, member);
    expect((await call(server, `/users/${outsider.id}/block`, { method: "POST", token: member.token })).status).toBe(200);
    const refused = await send(outsider, chatId, { text: "hello?" });
    expect(refused.status).toBe(403);
    const view = await call(server, `/chats/${chatId}`, { token: member.token });
    expect(view.body.peer).toMatchObject({ id: outsider.id, blockedByMe: true });
    expect((await call(server, "/users/blocked", { token: member.token })).body.map((u: { id: string }) => u.id)).toEqual([outsider.id]);
    await call(server, `/users/${outsider.id}/block`, { method: "DELETE", token: member.token });
    expect((await send(outsider, chatId, { text: "hello!" })).status).toBe(201);
  });

  test("nobody puts a person who blocked them into a group, neither at creation nor later", async () => {
    const [blocker, blocked] = [await registerUser(server), await registerUser(server)];
    await call(server, `/users/${blocked.id}/block`, { method: "POST", token: blocker.token });
    const refusal = { message: `${blocker.displayName} не принимает от вас приглашения в группы`, code: "BLOCKED_BY_USER" };
    const created = await call(server, "/chats/group", { token: blocked.token, body: { title: "Trap", memberIds: [owner.id, blocker.id] } });
    expect(created).toMatchObject({ status: 403, body: refusal });
    expect((await call(server, "/chats", { token: blocked.token })).body.some((c: { title: string }) => c.title === "Trap")).toBe(false);

    const own = (await call(server, "/chats/group", { token: blocked.token, body: { title: "Later" } })).body.id;
    const added = await call(server, `/chats/${own}/members`, { token: blocked.token, body: { userIds: [blocker.id] } });
    expect(added).toMatchObject({ status: 403, body: refusal });
    expect((await call(server, `/chats/${own}`, { token: blocker.token })).status).toBe(404);
    // The blocker may still bring the blocked person into a group of their own.
    expect((await call(server, "/chats/group", { token: blocker.token, body: { title: "Mine", memberIds: [blocked.id] } })).status).toBe(201);
  });
});

describe("messages", () => {
  test("the same clientId from the same sender never makes a second message", async () => {
    const chatId = await direct(owner, admin);
    const body = { clientId: "same-client-id", text: "once" };
    const [a, b] = await Promise.all([
      call(server, `/chats/${chatId}/messages`, { token: owner.token, body }),
      call(server, `/chats/${chatId}/messages`, { token: owner.token, body }),
    ]);
    expect(a.body.message.id).toBe(b.body.message.id);
    const again = await call(server, `/chats/${chatId}/messages`, { token: owner.token, body });
    expect(again.status).toBe(200);
    expect(again.body.message.id).toBe(a.body.message.id);
    const page = await call(server, `/chats/${chatId}/messages`, { token: owner.token });
    expect(page.body.items.filter((m: { clientId: string }) => m.clientId === "same-client-id")).toHaveLength(1);
    // Another person may use the same clientId; the same sender in another chat may not.
    expect((await call(server, `/chats/${chatId}/messages`, { token: admin.token, body })).status).toBe(201);
    expect((await call(server, `/chats/${groupId}/messages`, { token: owner.token, body })).status).toBe(409);
  });

  test("paging by beforeSeq and afterSeq, ascending, with hasMore and chatSeq", async () => {
    const chatId = await direct(member, admin);
    for (let i = 1; i <= 7; i++) await send(member, chatId, { text: `m${i}` });
    const page = async (query: string) => (await call(server, `/chats/${chatId}/messages${query}`, { token: admin.token })).body;
    const seqs = (p: { items: { seq: number }[] }) => p.items.map((m) => m.seq);

    const newest = await page("?limit=3");
    expect([seqs(newest), newest.hasMore, newest.chatSeq]).toEqual([[5, 6, 7], true, 7]);
    const older = await page("?beforeSeq=5&limit=3");
    expect([seqs(older), older.hasMore]).toEqual([[2, 3, 4], true]);
    const oldest = await page("?beforeSeq=2&limit=3");
    expect([seqs(oldest), oldest.hasMore]).toEqual([[1], false]);
    const forward = await page("?afterSeq=5");
    expect(seqs(forward)).toEqual([6, 7]);
    expect(seqs(await page("?afterSeq=0&limit=2"))).toEqual([1, 2]);
    expect(newest.items[2]).toMatchObject({ text: "m7", senderId: member.id, senderName: member.displayName, type: "text", system: false });
  });

  test("replies, forwards, reactions per viewer, pins, search and read counts", async () => {
    const chatId = await direct(owner, member);
    const first = (await send(owner, chatId, { text: "Привет, мир" })).body.message;
    const reply = (await send(member, chatId, { text: "ответ", replyToId: first.id })).body.message;
    expect(reply.replyTo).toEqual({ id: first.id, senderId: owner.id, senderName: owner.displayName, type: "text", text: "Привет, мир", deleted: false });

    const forwarded = (await send(member, groupId, { text: first.text, forwardedFromId: first.id })).body.message;
    expect(forwarded.forwardedFrom).toMatchObject({ id: first.id, senderId: owner.id });
    expect((await send(outsider, chatId, { text: "x", forwardedFromId: first.id })).status).toBe(404);

    const r1 = await call(server, `/messages/${first.id}/reactions`, { token: member.token, body: { emoji: "🔥" } });
    expect(r1.body.reactions).toEqual([{ emoji: "🔥", count: 1, reacted: true }]);
    const r2 = await call(server, `/messages/${first.id}/reactions`, { token: owner.token, body: { emoji: "🔥" } });
    expect(r2.body.reactions).toEqual([{ emoji: "🔥", count: 2, reacted: true }]);
    const r3 = await call(server, `/messages/${first.id}/reactions`, { token: member.token, body: { emoji: "🔥" } });
    expect(r3.body.reactions).toEqual([{ emoji: "🔥", count: 1, reacted: false }]);

    const pinned = await call(server, `/messages/${first.id}/pin`, { token: member.token, method: "POST" });
    expect(pinned.body.pinnedAt).toBeTruthy();
    expect((await call(server, `/messages/pinned?chatId=${chatId}`, { token: owner.token })).body.map((m: { id: string }) => m.id)).toEqual([first.id]);
    await call(server, `/messages/${first.id}/pin`, { token: owner.token, method: "DELETE" });
    expect((await call(server, `/messages/pinned?chatId=${chatId}`, { token: owner.token })).body).toEqual([]);

    const found = await call(server, `/messages/search?q=${encodeURIComponent("ПРИВЕТ")}&chatId=${chatId}`, { token: member.token });
    expect(found.body.map((m: { id: string }) => m.id)).toEqual([first.id]);
    const wildcard = await call(server, `/messages/search?q=${encodeURIComponent("%")}`, { token: member.token });
    expect(wildcard.body).toEqual([]);

    // Read counts: the reader counts only while sharing read receipts.
    const before = await call(server, `/chats/${chatId}`, { token: owner.token });
    expect(before.body.unreadCount).toBe(1);
    await call(server, `/chats/${chatId}/read`, { token: owner.token, body: { seq: reply.seq } });
    expect((await call(server, `/chats/${chatId}`, { token: owner.token })).body.unreadCount).toBe(0);
    const seen = (await call(server, `/chats/${chatId}/messages`, { token: member.token })).body.items.at(-1);
    expect(seen.readCount).toBe(1);
    await call(server, "/users/me/settings", { method: "PATCH", token: owner.token, body: { readReceipts: false } });
    const hidden = (await call(server, `/chats/${chatId}/messages`, { token: member.token })).body.items.at(-1);
    expect(hidden.readCount).toBe(0);
    await call(server, "/users/me/settings", { method: "PATCH", token: owner.token, body: { readReceipts: true } });
  });
});

describe("chat lists", () => {
  test("deleting a direct chat hides it and its history for the caller only, until a new message", async () => {
    const a = await registerUser(server);
    const b = await registerUser(server);
    const chatId = await direct(a, b);
    await send(a, chatId, { text: "old" });
    expect((await call(server, `/chats/${chatId}`, { method: "DELETE", token: b.token })).status).toBe(200);
    expect((await call(server, "/chats", { token: b.token })).body).toEqual([]);
    expect((await call(server, `/chats/${chatId}/messages`, { token: b.token })).status).toBe(404);
    expect((await call(server, `/chats/${chatId}/messages`, { token: a.token })).body.items).toHaveLength(1);

    await send(a, chatId, { text: "new" });
    const list = (await call(server, "/chats", { token: b.token })).body;
    expect(list.map((c: { id: string }) => c.id)).toEqual([chatId]);
    expect(list[0]).toMatchObject({ unreadCount: 1, title: a.displayName, peer: { id: a.id, username: a.username } });
    expect((await call(server, `/chats/${chatId}/messages`, { token: b.token })).body.items.map((m: { text: string }) => m.text)).toEqual(["new"]);
    expect(await direct(b, a)).toBe(chatId);
  });

  test("preferences are per user; pinned chats first; archived ones in their own list; unread total", async () => {
    const c = await registerUser(server);
    const d = await registerUser(server);
    const e = await registerUser(server);
    const cd = await direct(c, d);
    const ce = await direct(c, e);
    await send(d, cd, { text: "1" });
    await send(e, ce, { text: "2" });
    await send(e, ce, { text: "3" });
    expect((await call(server, "/chats", { token: c.token })).body.map((x: { id: string }) => x.id)).toEqual([ce, cd]);
    const pinned = await call(server, `/chats/${cd}/preferences`, { method: "PATCH", token: c.token, body: { pinned: true, muted: true } });
    expect(pinned.body).toMatchObject({ pinned: true, muted: true, archived: false });
    expect((await call(server, "/chats", { token: c.token })).body.map((x: { id: string }) => x.id)).toEqual([cd, ce]);
    expect((await call(server, `/chats/${cd}`, { token: d.token })).body).toMatchObject({ pinned: false, muted: false });
    await call(server, `/chats/${ce}/preferences`, { method: "PATCH", token: c.token, body: { archived: true } });
    expect((await call(server, "/chats?archived=true", { token: c.token })).body.map((x: { id: string }) => x.id)).toEqual([ce]);
    expect((await call(server, "/chats/unread", { token: c.token })).body).toEqual({ total: 3 });
  });

  test("an owner who leaves hands the group on; an owner's delete removes it for everyone", async () => {
    const p = await registerUser(server);
    const q = await registerUser(server);
    const r = await registerUser(server);
    const id = (await call(server, "/chats/group", { token: p.token, body: { title: "Temp", memberIds: [q.id, r.id] } })).body.id;
    await call(server, `/chats/${id}/members/${r.id}/role`, { token: p.token, body: { role: "admin" } });
    expect((await call(server, `/chats/${id}/leave`, { token: p.token, method: "POST" })).status).toBe(200);
    const after = await call(server, `/chats/${id}`, { token: r.token });
    expect(after.body.myRole).toBe("owner");
    expect(after.body.memberCount).toBe(2);
    const moved = await call(server, `/chats/${id}/transfer`, { token: r.token, body: { userId: q.id } });
    expect(moved.body.myRole).toBe("admin");
    expect((await call(server, `/chats/${id}`, { method: "DELETE", token: r.token })).status).toBe(403);
    expect((await call(server, `/chats/${id}`, { method: "DELETE", token: q.token })).status).toBe(200);
    expect((await call(server, `/chats/${id}`, { token: r.token })).status).toBe(404);
  });
});

describe("files", () => {
  async function upload(user: TestUser, name: string, type: string, bytes: Uint8Array | string, query = "") {
    const form = new FormData();
    form.append("file", new Blob([bytes], { type }), name);
    const res = await fetch(`${server.base}/files${query}`, { method: "POST", headers: { authorization: `Bearer ${user.token}` }, body: form });
    return { status: res.status, body: (await res.json()) as UploadResult };
  }

  test("upload, kind from the media type, served back with the right type and a safe name", async () => {
    const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3]);
    const image = await upload(owner, "фото.png", "image/png", png);
    expect(image.status).toBe(201);
    expect(image.body.attachment).toMatchObject({ kind: "image", fileName: "фото.png", size: png.length, durationSec: null });
    const voice = await upload(owner, "v.webm", "audio/webm", "abc", "?durationSec=3");
    expect(voice.body.attachment).toMatchObject({ kind: "voice", durationSec: 3 });
    expect((await upload(owner, "song.mp3", "audio/mpeg", "abc")).body.attachment.kind).toBe("audio");
    expect((await upload(owner, "a.zip", "application/zip", "abc")).body.attachment.kind).toBe("file");

    const url = image.body.attachment.url as string;
    expect(url).toMatch(/^\/files\/[A-Za-z0-9_-]{43}\//);
    for (const address of [`${server.origin}${url}`, `${server.base}${url}`]) {
      const res = await fetch(address);
      expect(res.status).toBe(200);
      expect(res.headers.get("content-type")).toBe("image/png");
      expect(res.headers.get("content-disposition")).toContain("filename*=UTF-8''%D1%84%D0%BE%D1%82%D0%BE.png");
      expect(new Uint8Array(await res.arrayBuffer())).toEqual(png);
    }

    const page = await upload(owner, "../../etc/evil.html", "text/html", "<script>alert(1)</script>");
    expect(page.body.attachment.fileName).toBe("evil.html");
    const served = await fetch(`${server.origin}${page.body.attachment.url}`);
    expect(served.headers.get("content-type")).toBe("application/octet-stream");
    expect(served.headers.get("content-disposition")).toMatch(/^attachment;/);
    expect(served.headers.get("x-content-type-options")).toBe("nosniff");

    for (const path of ["/files/..%2F..%2Fombrix.sqlite", "/api/files/signing-secret", "/files/%2e%2e/signing-secret"]) {
      expect((await fetch(`${server.origin}${path}`)).status, path).toBe(404);
    }
  });

  test("avatar addresses use the configured public address, whatever Host the request named", async () => {
    const image = (await upload(owner, "face.png", "image/png", "img")).body.attachment;
    for (const url of ["/api/users/me/avatar", `/api/chats/${groupId}/avatar`]) {
      const res = await server.app.http.inject({
        method: "PUT",
        url,
        headers: { host: "evil.example", "x-forwarded-host": "evil.example", authorization: `Bearer ${owner.token}` },
        payload: { attachmentId: image.id },
      });
      expect(res.statusCode, url).toBe(200);
      expect(res.json().avatarUrl, url).toBe(`${server.origin}/api${image.url}`);
    }
  });

  test("uploads never sent are swept a day later; sent files and avatars stay", async () => {
    const draft = (await upload(member, "draft.png", "image/png", "d")).body.attachment;
    const avatar = (await upload(member, "me.png", "image/png", "a")).body.attachment;
    const kept = (await upload(member, "kept.png", "image/png", "k")).body.attachment;
    await call(server, "/users/me/avatar", { method: "PUT", token: member.token, body: { attachmentId: avatar.id } });
    await send(member, groupId, { attachmentIds: [kept.id] });
    expect(await sweepAbandonedUploads(server.app.ctx, Date.now() + 60_000)).toBe(0);
    await sweepAbandonedUploads(server.app.ctx, Date.now() + 25 * 3600_000);
    const status = async (url: string) => (await fetch(`${server.origin}${url}`)).status;
    expect([await status(draft.url), await status(avatar.url), await status(kept.url)]).toEqual([404, 200, 200]);
  });

  test("oversized uploads are refused with 413; attachments belong to the uploader and are used once", async () => {
    const big = await upload(owner, "big.bin", "application/octet-stream", new Uint8Array(300 * 1024));
    expect(big.status).toBe(413);
    const file = (await upload(owner, "doc.pdf", "application/pdf", "%PDF")).body.attachment;
    const chatId = await direct(owner, admin);
    expect((await send(admin, chatId, { attachmentIds: [file.id] })).status).toBe(404);
    const sent = await send(owner, chatId, { attachmentIds: [file.id] });
    expect(sent.body.message).toMatchObject({ type: "file", text: null, attachments: [{ id: file.id, kind: "file" }] });
    expect((await send(owner, chatId, { attachmentIds: [file.id] })).status).toBe(409);
    const media = await call(server, `/chats/${chatId}/media`, { token: admin.token });
    expect(media.body.map((a: { id: string }) => a.id)).toEqual([file.id]);

    // A forward (sent without attachments) carries its own copy of the files.
    const forward = await send(admin, groupId, { forwardedFromId: sent.body.message.id });
    expect(forward.status).toBe(201);
    const copy = forward.body.message.attachments[0];
    expect(forward.body.message).toMatchObject({ type: "file", text: null, forwardedFrom: { id: sent.body.message.id } });
    expect(copy).toMatchObject({ kind: "file", fileName: "doc.pdf", size: file.size });
    expect(copy.url).not.toBe(file.url);

    // Deleting the message deletes its file, not the forward's copy.
    await call(server, `/messages/${sent.body.message.id}`, { method: "DELETE", token: owner.token });
    expect((await fetch(`${server.origin}${file.url}`)).status).toBe(404);
    expect(await (await fetch(`${server.origin}${copy.url}`)).text()).toBe("%PDF");
  });
});

test("a member added later is not counted as a reader of messages from before, nor finds them unread", async () => {
  const [p, q, r] = [await registerUser(server), await registerUser(server), await registerUser(server)];
  const id = (await call(server, "/chats/group", { token: p.token, body: { title: "Поздние", memberIds: [q.id] } })).body.id;
  const sent = (await call(server, `/chats/${id}/messages`, { token: p.token, body: { clientId: "before-join-1", text: "до прихода" } })).body.message;
  expect((await call(server, `/chats/${id}/members`, { token: p.token, body: { userIds: [r.id] } })).status).toBe(200);

  const seenByP = (await call(server, `/chats/${id}/messages`, { token: p.token })).body.items;
  expect(seenByP.find((m: { id: string }) => m.id === sent.id).readCount).toBe(0);

  const visibleToR = (await call(server, `/chats/${id}/messages`, { token: r.token })).body.items as { id: string; senderId: string | null }[];
  expect(visibleToR.map((m) => m.id)).not.toContain(sent.id);
  const unread = (await call(server, `/chats/${id}`, { token: r.token })).body.unreadCount;
  expect(unread).toBe(visibleToR.filter((m) => m.senderId !== r.id).length);
});
