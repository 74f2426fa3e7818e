// How many times a send waits for the database. On a network every wait costs a round trip, so the send
// reads everything it checks at once and writes in one statement.
import pg from "pg";
import { afterAll, beforeAll, expect, test } from "vitest";
import { call, registerUser, startServer, type TestServer, type TestUser } from "../helpers.ts";

interface ClientState {
  _activeQuery: unknown;
  _sentQueryQueue: unknown[];
  _queryQueue: unknown[];
}

let server: TestServer;
let anna: TestUser;
let boris: TestUser;
const counts = { statements: 0, roundTrips: 0 };
const original = pg.Client.prototype.query;
beforeAll(async () => {
  server = await startServer();
  [anna, boris] = [await registerUser(server), await registerUser(server)];
  // A statement sent while nothing of its connection is in flight starts a round trip; one sent behind
  // others travels with them (the connections pipeline).
  pg.Client.prototype.query = function (this: pg.Client & ClientState, ...args: unknown[]) {
    counts.statements += 1;
    if (!this._activeQuery && this._sentQueryQueue.length === 0 && this._queryQueue.length === 0) counts.roundTrips += 1;
    return (original as (...a: unknown[]) => unknown).apply(this, args);
  } as typeof original;
});
afterAll(async () => {
  pg.Client.prototype.query = original;
  await server.close();
});

async function measured(chatId: string, n: number): Promise<typeof counts> {
  const before = { ...counts };
  const res = await call(server, `/chats/${chatId}/messages`, { token: anna.token, body: { clientId: `trips-${chatId}-${n}`, text: "hi" } });
  expect(res.status).toBe(201);
  return { statements: counts.statements - before.statements, roundTrips: counts.roundTrips - before.roundTrips };
}

test("a send waits for the database three times: BEGIN with the reads, the write, COMMIT", async () => {
  const group = (await call(server, "/chats/group", { token: anna.token, body: { title: "Trips", memberIds: [boris.id] } })).body.id as string;
  const direct = (await call(server, "/chats/direct", { token: anna.token, body: { userId: boris.id } })).body.id as string;
  await measured(group, 0);
  const inGroup = await measured(group, 1);
  await measured(direct, 0);
  const inDirect = await measured(direct, 1);
  console.log(
    `round trips per send: group ${inGroup.roundTrips} (${inGroup.statements} statements), ` +
      `direct ${inDirect.roundTrips} (${inDirect.statements} statements)`,
  );
  expect(inGroup.roundTrips).toBe(3);
  // A direct chat also checks blocks between the two and sends each their own view of the chat.
  expect(inDirect.roundTrips).toBeLessThanOrEqual(7);
});
