// Two servers on one PostgreSQL database, as in a cluster: what one process writing at a time used to
// guarantee must hold with concurrent requests on both.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { sha256 } from "../../src/util.ts";
import { call, dbQuery, registerUser, settle, signInAgain, startServer, type TestServer, type TestUser } from "../helpers.ts";

let a: TestServer;
let b: TestServer;
let owner: TestUser;
let member: TestUser;
let groupId: string;
beforeAll(async () => {
  a = await startServer({ refreshGraceMs: 0 });
  b = await startServer({ refreshGraceMs: 0, databaseUrl: a.app.ctx.config.databaseUrl });
  owner = await registerUser(a);
  member = await registerUser(b);
  groupId = (await call(a, "/chats/group", { token: owner.token, body: { title: "Both", memberIds: [member.id] } })).body.id;
});
afterAll(async () => {
  await b.close();
  await a.close();
});

const send = (server: TestServer, user: TestUser, body: object) => call(server, `/chats/${groupId}/messages`, { token: user.token, body });

describe("sending through two servers at once", () => {
  test("one clientId sent to both servers at the same moment is stored once, and both answers carry it", async () => {
    const clientIds = Array.from({ length: 8 }, (_, i) => `twice-${i}`);
    const answers = await Promise.all(clientIds.flatMap((clientId) => [a, b].map((server) => send(server, member, { clientId, text: clientId }))));
    for (let i = 0; i < clientIds.length; i += 1) {
      const [first, second] = [answers[2 * i]!, answers[2 * i + 1]!];
      expect([first.status, second.status].sort()).toEqual([200, 201]);
      expect(first.body.message.id).toBe(second.body.message.id);
    }
    const stored = await dbQuery<{ client_id: string }>(a.app, "SELECT client_id FROM messages WHERE client_id LIKE 'twice-%'");
    expect(stored.map((r) => r.client_id).sort()).toEqual([...clientIds].sort());
  });

  test("concurrent sends to one chat take every sequence number once, without gaps", async () => {
    const [{ last_seq: before }] = (await dbQuery<{ last_seq: number }>(a.app, "SELECT last_seq FROM chats WHERE id = ?", [groupId])) as [{ last_seq: number }];
    const answers = await Promise.all(
      Array.from({ length: 30 }, (_, i) => send(i % 2 ? a : b, i % 3 ? owner : member, { clientId: `order-${i}`, text: `m${i}` })),
    );
    expect(answers.map((r) => r.status)).toEqual(answers.map(() => 201));
    const seqs = answers.map((r) => r.body.message.seq as number).sort((x, y) => x - y);
    expect(seqs).toEqual(Array.from({ length: 30 }, (_, i) => before + 1 + i));
  });
});

describe("refresh-token rotation", () => {
  test("a token read for rotation is held until that unit ends: a rotation on another server waits and sees the mark", async () => {
    const device = await signInAgain(a, owner);
    const hash = sha256(device.refreshToken);
    let proceed!: () => void;
    const first = a.app.storage.tx(async (repos) => {
      const row = await repos.sessions.refreshByHash(hash);
      await new Promise<void>((resolve) => (proceed = resolve));
      await repos.sessions.markRotated(hash, 123);
      return row;
    });
    await settle(100);
    const second = b.app.storage.tx((repos) => repos.sessions.refreshByHash(hash));
    await settle(200);
    proceed();
    expect((await first)?.rotated_at).toBeNull();
    expect((await second)?.rotated_at).toBe(123);
  });

  test("a rotated token used again on another server is told as reuse and ends the session everywhere", async () => {
    const device = await signInAgain(a, owner);
    const rotated = await call(a, "/auth/refresh", { body: { refreshToken: device.refreshToken } });
    expect(rotated.status).toBe(200);
    await settle(5);
    const reused = await Promise.all([a, b].map((server) => call(server, "/auth/refresh", { body: { refreshToken: device.refreshToken } })));
    expect(reused.map((r) => r.status)).toEqual([401, 401]);
    expect(reused.map((r) => r.body.code)).toContain("REFRESH_REUSED");
    expect((await call(b, "/auth/refresh", { body: { refreshToken: rotated.body.refreshToken } })).status).toBe(401);
    expect((await call(a, "/users/me", { token: rotated.body.accessToken })).status).toBe(401);
  });
});

test("read marks only move forward, whatever order concurrent reads arrive in", async () => {
  const sent: number[] = [];
  for (let i = 0; i < 5; i += 1) sent.push((await send(a, owner, { clientId: `read-${i}`, text: `r${i}` })).body.message.seq as number);
  const order = [4, 0, 2, 1, 3, 4, 0];
  await Promise.all(order.map((i, n) => call(n % 2 ? a : b, `/chats/${groupId}/read`, { token: member.token, body: { seq: sent[i] } })));
  const [mark] = await dbQuery<{ last_read_seq: number }>(b.app, "SELECT last_read_seq FROM chat_members WHERE chat_id = ? AND user_id = ?", [groupId, member.id]);
  expect(mark!.last_read_seq).toBe(sent[4]);
});

test("two people taking one username at once: one gets it, the other the usual refusal", async () => {
  const [x, y] = [await registerUser(a), await registerUser(b)];
  const wanted = `taken_${Date.now().toString(36)}`;
  const answers = await Promise.all([
    call(a, "/users/me", { method: "PATCH", token: x.token, body: { username: wanted } }),
    call(b, "/users/me", { method: "PATCH", token: y.token, body: { username: wanted } }),
  ]);
  expect(answers.map((r) => r.status).sort()).toEqual([200, 409]);
  expect(answers.find((r) => r.status === 409)!.body).toEqual({ message: "Это имя пользователя уже занято", code: "USERNAME_TAKEN" });
});
