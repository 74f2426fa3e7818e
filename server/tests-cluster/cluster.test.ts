// Three instances behind HAProxy, one PostgreSQL, one Redis: what users see must not depend on which
// instance serves whom.
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { call, connect, registerUser, settle, signInAgain, type Device, type TestServer, type TestUser } from "../tests/helpers.ts";
import { startCluster, type Cluster } from "./harness.ts";

let cluster: Cluster;
let a: TestServer, b: TestServer, c: TestServer;
const open: Device[] = [];
const device = async (on: TestServer, user: TestUser) => {
  const d = await connect(on, user.token);
  open.push(d);
  return d;
};

beforeAll(async () => {
  cluster = await startCluster(3);
  [a, b, c] = [cluster.instances[0]!, cluster.instances[1]!, cluster.instances[2]!];
});
afterEach(() => {
  for (const d of open.splice(0)) d.close();
});
afterAll(() => cluster?.close());

const send = (on: TestServer, user: TestUser, chatId: string, text: string, clientId = crypto.randomUUID()) =>
  call(on, `/chats/${chatId}/messages`, { token: user.token, body: { clientId, text } });

test("health names the database, the broker link and the instance that answered; HAProxy spreads and sticks", async () => {
  for (const [i, instance] of cluster.instances.entries()) {
    expect((await call(instance, "/health")).body).toEqual({ database: true, databaseKind: "postgresql", broker: true, instance: "abc"[i] });
  }
  // Without its cookie each request may go elsewhere; with it, always to the same instance.
  const seen = new Set<string>();
  for (let i = 0; i < 6; i++) seen.add((await call(cluster.front, "/health")).body.instance);
  expect(seen.size).toBe(3);
  const first = await fetch(`${cluster.front.base}/health`);
  const cookie = first.headers.get("set-cookie")!.split(";")[0]!;
  const name = ((await first.json()) as { instance: string }).instance;
  for (let i = 0; i < 4; i++) expect((await call(cluster.front, "/health", { headers: { cookie } })).body.instance).toBe(name);
});

describe("live events between instances", () => {
  test("a message sent through C reaches the devices on A and B, with each viewer's own chat in a direct chat", async () => {
    const alice = await registerUser(a);
    const bob = await registerUser(b);
    const carol = await registerUser(c);
    const direct = (await call(a, "/chats/direct", { token: alice.token, body: { userId: bob.id } })).body.id as string;
    const group = (await call(a, "/chats/group", { token: alice.token, body: { title: "Три", memberIds: [bob.id, carol.id] } })).body.id as string;
    const [onA, onB, carolOnA] = [await device(a, alice), await device(b, bob), await device(a, carol)];
    expect(onB.all("ready")[0].chatIds).toEqual(expect.arrayContaining([direct, group]));

    const sent = await send(c, alice, direct, "через C");
    expect(sent.status).toBe(201);
    const [toBob, toAlice] = await Promise.all([
      onB.next("message:new", (p) => p.message.id === sent.body.message.id),
      onA.next("message:new", (p) => p.message.id === sent.body.message.id),
    ]);
    // Each side gets the chat as it sees it: the peer is the other person.
    expect(toBob.chat.peer.id).toBe(alice.id);
    expect(toAlice.chat.peer.id).toBe(bob.id);

    const inGroup = await send(c, bob, group, "всем");
    for (const d of [onA, onB, carolOnA]) expect((await d.next("message:new", (p) => p.message.id === inGroup.body.message.id)).chatId).toBe(group);
    // Reactions differ per viewer (whether they reacted) and still reach every instance.
    await call(b, `/messages/${inGroup.body.message.id}/reactions`, { token: carol.token, body: { emoji: "👍" } });
    const seenBy = async (d: Device) => (await d.next("message:reactions", (p) => p.messageId === inGroup.body.message.id)).reactions[0];
    expect(await seenBy(carolOnA)).toEqual({ emoji: "👍", count: 1, reacted: true });
    expect(await seenBy(onB)).toEqual({ emoji: "👍", count: 1, reacted: false });
  });

  test("presence: online from the first device on any instance, offline only after the last one anywhere", async () => {
    const watcher = await registerUser(c);
    const person = await registerUser(a);
    await call(a, "/chats/direct", { token: person.token, body: { userId: watcher.id } });
    const onC = await device(c, watcher);
    const phone = await signInAgain(b, person);
    const presence = () => onC.all("presence:update").filter((p) => p.userId === person.id).map((p) => p.presence);

    const first = await device(a, person);
    await onC.next("presence:update", (p) => p.userId === person.id && p.presence === "online");
    const second = await device(b, phone);
    first.close();
    await settle(500);
    expect(presence()).toEqual(["online"]);
    // Everyone's records agree, whichever instance builds them.
    for (const on of [a, b, c]) expect((await call(on, `/users/${person.id}`, { token: watcher.token })).body.presence).toBe("online");
    second.close();
    await onC.next("presence:update", (p) => p.userId === person.id && p.presence !== "online");
    expect(presence()).toEqual(["online", expect.not.stringMatching(/^online$/)]);
  });

  test("signing out on A makes the token fail on B at once, and B's socket is told", async () => {
    const user = await registerUser(a);
    // B has checked (and remembers) the token.
    expect((await call(b, "/users/me", { token: user.token })).status).toBe(200);
    const onB = await device(b, user);
    expect((await call(a, "/auth/logout", { body: { refreshToken: user.refreshToken } })).status).toBe(200);
    expect((await call(b, "/users/me", { token: user.token })).status).toBe(401);
    expect((await call(c, "/users/me", { token: user.token })).status).toBe(401);
    expect(await onB.next("session:revoked")).toEqual({ sessionId: "all" });
  });
});

describe("limits shared by every instance", () => {
  test("the 61st message of one user spread over three instances is refused, and the 11th wrong password", async () => {
    const user = await registerUser(a);
    const other = await registerUser(b);
    const chatId = (await call(a, "/chats/direct", { token: user.token, body: { userId: other.id } })).body.id as string;
    const on = cluster.instances;
    for (let i = 0; i < 60; i++) expect((await send(on[i % 3]!, user, chatId, `#${i}`)).status).toBe(201);
    const refused = await send(c, user, chatId, "61");
    expect(refused.status).toBe(429);
    expect(refused.headers.get("retry-after")).toMatch(/^\d+$/);

    const login = (at: TestServer, password: string) => call(at, "/auth/login", { body: { identifier: other.username, password, platform: "web" } });
    for (let i = 0; i < 10; i++) expect((await login(on[i % 3]!, "wrong password")).status).toBe(401);
    expect((await login(c, "wrong password")).status).toBe(429);
    expect((await login(a, other.password)).status).toBe(429);
  });
});

test("a file uploaded through A downloads through B, byte for byte", async () => {
  const user = await registerUser(a);
  const bytes = new Uint8Array(300_000).map((_, i) => (i * 31) % 256);
  const form = new FormData();
  form.append("file", new Blob([bytes], { type: "application/octet-stream" }), "data.bin");
  const uploaded = await fetch(`${a.base}/files`, { method: "POST", headers: { authorization: `Bearer ${user.token}` }, body: form });
  expect(uploaded.status).toBe(201);
  const { url } = ((await uploaded.json()) as { attachment: { url: string } }).attachment;
  const fetched = await fetch(`${b.base}${url}`);
  expect(fetched.status).toBe(200);
  expect(new Uint8Array(await fetched.arrayBuffer())).toEqual(bytes);
});
