// Faults of a running cluster: an instance killed, Redis and PostgreSQL restarted. Nothing a client was
// told is stored may be lost or doubled, and the clients catch up by themselves.
import { afterAll, beforeAll, expect, test } from "vitest";
import { io, type Socket } from "socket.io-client";
import { call, registerUser, settle, signInAgain, type TestServer, type TestUser } from "../tests/helpers.ts";
import { startCluster, until, type Cluster } from "./harness.ts";

let cluster: Cluster;
let alice: TestUser, bob: TestUser, chatId: string;
const sockets: Socket[] = [];

beforeAll(async () => {
  // Sends in a loop: the per-user rate is not what is tested here.
  cluster = await startCluster(3, { OMBRIX_RATE_MESSAGES: "0" });
  const a = cluster.instances[0]!;
  [alice, bob] = [await registerUser(a), await registerUser(a)];
  chatId = (await call(a, "/chats/direct", { token: alice.token, body: { userId: bob.id } })).body.id as string;
});
afterAll(async () => {
  for (const s of sockets) s.close();
  await cluster?.close();
});

/** A client as the web client is: it reconnects by itself and counts what it was told. */
interface LiveClient {
  socket: Socket;
  readies: number;
  disconnects: number;
  messages: Set<string>;
}

function liveClient(to: TestServer, token: string): Promise<LiveClient> {
  const socket = io(to.origin, { auth: { token }, transports: ["websocket"], reconnectionDelay: 200, reconnectionDelayMax: 1000, forceNew: true });
  sockets.push(socket);
  const client: LiveClient = { socket, readies: 0, disconnects: 0, messages: new Set() };
  socket.on("ready", () => (client.readies += 1));
  socket.on("disconnect", () => (client.disconnects += 1));
  socket.on("message:new", (p: { message: { id: string } }) => client.messages.add(p.message.id));
  return new Promise((resolve) => socket.once("ready", () => resolve(client)));
}

/** Sends until an answer comes, repeating the same clientId after a failure, as clients do. */
async function sendWithRetries(via: () => TestServer, clientId: string): Promise<{ status: number; id: string }> {
  for (let attempt = 0; attempt < 100; attempt++) {
    const res = await call(via(), `/chats/${chatId}/messages`, { token: alice.token, body: { clientId, text: clientId } }).catch(() => null);
    if (res && (res.status === 201 || res.status === 200)) return { status: res.status, id: res.body.message.id as string };
    await settle(100);
  }
  throw new Error(`no answer for ${clientId}`);
}

/** Every stored message of the chat, oldest first, read through `via`. */
async function history(via: TestServer): Promise<Array<{ id: string; clientId: string }>> {
  const res = await call(via, `/chats/${chatId}/messages?limit=100`, { token: bob.token });
  expect(res.status).toBe(200);
  return res.body.items;
}

test("kill -9 of an instance mid-loop: each answered send is stored once; its clients come back through HAProxy and catch up", async () => {
  const a = cluster.instances[0]!;
  const b = cluster.instances[1]!;
  // Six devices through HAProxy: round robin puts two on each instance.
  const clients = await Promise.all(Array.from({ length: 6 }, async () => liveClient(cluster.front, (await signInAgain(a, bob)).token)));
  const sent = new Map<string, string>();
  for (let i = 0; i < 30; i++) {
    if (i === 10) await b.proc.stop("SIGKILL");
    const clientId = `kill-${i}`;
    sent.set(clientId, (await sendWithRetries(() => cluster.front, clientId)).id);
  }
  const stored = (await history(a)).filter((m) => m.clientId.startsWith("kill-"));
  expect(stored.map((m) => m.clientId).sort()).toEqual([...sent.keys()].sort());
  expect(stored.map((m) => m.id).sort()).toEqual([...sent.values()].sort());

  const cutOff = clients.filter((c) => c.disconnects > 0);
  expect(cutOff.length).toBeGreaterThan(0);
  // Reconnected elsewhere, each was told `ready` again, which makes a client read its chats anew.
  await until("the cut-off clients to resynchronise", () => cutOff.every((c) => c.socket.connected && c.readies >= 2));
  const last = await sendWithRetries(() => cluster.front, "kill-after");
  await until("every device to hear the next message live", () => clients.every((c) => c.messages.has(last.id)));
  await b.restart();
});

test("Redis restarted mid-loop: after the resynchronisation every client has every message", async () => {
  const clients = await Promise.all(cluster.instances.map(async (i) => liveClient(i, (await signInAgain(i, bob)).token)));
  const ids: string[] = [];
  for (let i = 0; i < 21; i++) {
    if (i === 7) await cluster.redis.stop();
    if (i === 14) await cluster.redis.start();
    ids.push((await sendWithRetries(() => cluster.instances[i % 3]!, `redis-${i}-${Date.now()}`)).id);
  }
  await until("every instance's link to Redis", async () => {
    const links = await Promise.all(cluster.instances.map(async (i) => (await call(i, "/health")).body.broker as boolean));
    return links.every(Boolean);
  });
  await until("every client to be told to resynchronise", () => clients.every((c) => c.readies >= 2));
  // What `ready` makes a client do: read the history again. With what came live, nothing is missing.
  for (const [n, client] of clients.entries()) {
    const known = new Set([...client.messages, ...(await history(cluster.instances[n]!)).map((m) => m.id)]);
    expect(ids.filter((id) => !known.has(id))).toEqual([]);
  }
  const after = await sendWithRetries(() => cluster.instances[0]!, `redis-after-${Date.now()}`);
  await until("live delivery on every instance again", () => clients.every((c) => c.messages.has(after.id)));
});

test("PostgreSQL restarted: a clear 503 meanwhile, nothing half-written, and service resumes by itself", async () => {
  const a = cluster.instances[0]!;
  cluster.database.stop();
  const during = await call(a, `/chats/${chatId}/messages`, { token: alice.token, body: { clientId: "pg-during", text: "во время сбоя" } });
  expect(during.status).toBe(503);
  expect(typeof during.body.message).toBe("string");
  expect((await call(cluster.instances[1]!, "/health")).body.database).toBe(false);
  cluster.database.start();
  await until("the database to answer again", async () => (await call(a, "/health")).body.database === true);
  expect((await history(a)).some((m) => m.clientId === "pg-during")).toBe(false);
  // The refused send repeated is stored once.
  const again = await sendWithRetries(() => a, "pg-during");
  expect(again.status).toBe(201);
  expect((await history(cluster.instances[2]!)).filter((m) => m.clientId === "pg-during")).toHaveLength(1);
});
