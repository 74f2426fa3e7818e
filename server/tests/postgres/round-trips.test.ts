// How many times a send waits for the database. On a network every wait costs a round trip, so the send
// reads everything it checks at once and writes in one statement.
import { afterAll, beforeAll, expect, test } from "vitest";
import { call, countDatabaseWork, registerUser, startServer, type DatabaseWork, type TestServer, type TestUser } from "../helpers.ts";

let server: TestServer;
let anna: TestUser;
let boris: TestUser;
let work: DatabaseWork;
beforeAll(async () => {
  server = await startServer();
  [anna, boris] = [await registerUser(server), await registerUser(server)];
  work = countDatabaseWork(server.app);
});
afterAll(() => server.close());

async function measured(chatId: string, n: number): Promise<DatabaseWork> {
  const before = { ...work };
  const res = await call(server, `/chats/${chatId}/messages`, { token: anna.token, body: { clientId: `trips-${chatId}-${n}`, text: "hi" } });
  expect(res.status).toBe(201);
  return { statements: work.statements - before.statements, roundTrips: work.roundTrips - before.roundTrips };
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
  // A direct chat also checks blocks between the two and sends each their own view of the chat (the
  // members, then the chat records in two waves of reads).
  expect(inDirect.roundTrips).toBeLessThanOrEqual(7);
});
