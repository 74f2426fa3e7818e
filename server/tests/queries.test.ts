// Records are built for whole sets at once: the chat list and a chat's update to all its members take
// the same number of statements whatever the number of chats or members.
import { afterAll, beforeAll, expect, test } from "vitest";
import { call, countDatabaseWork, registerUser, startServer, type DatabaseWork, type TestServer, type TestUser } from "./helpers.ts";

let server: TestServer;
let work: DatabaseWork;
beforeAll(async () => {
  server = await startServer();
  work = countDatabaseWork(server.app);
});
afterAll(() => server.close());

async function counted(run: () => Promise<{ status: number }>): Promise<number> {
  const before = work.statements;
  const res = await run();
  expect(res.status).toBeLessThan(300);
  return work.statements - before;
}

async function addChats(owner: TestUser, others: TestUser[], count: number): Promise<void> {
  for (let i = 0; i < count; i += 1) {
    const peer = others[i % others.length]!;
    const direct = (await call(server, "/chats/direct", { token: owner.token, body: { userId: peer.id } })).body;
    const group = (await call(server, "/chats/group", { token: owner.token, body: { title: `Group ${i}`, memberIds: [peer.id] } })).body;
    for (const chat of [direct, group]) {
      const sent = await call(server, `/chats/${chat.id}/messages`, { token: peer.token, body: { clientId: `q-${chat.id}`, text: "hi" } });
      await call(server, `/messages/${sent.body.message.id}/reactions`, { token: owner.token, body: { emoji: "👍" } });
    }
  }
}

test("the chat list costs the same number of statements for 2 chats as for 24", async () => {
  const owner = await registerUser(server);
  const people = await Promise.all(Array.from({ length: 12 }, () => registerUser(server)));
  await addChats(owner, people, 1);
  const list = () => call(server, "/chats", { token: owner.token });
  expect((await list()).body).toHaveLength(2);
  const few = await counted(list);
  await addChats(owner, people.slice(1), 11);
  expect((await list()).body).toHaveLength(24);
  const many = await counted(list);
  expect(many).toBe(few);
  expect(few).toBeLessThan(20);
});

test("a group's update to every member costs the same number of statements for 3 members as for 13", async () => {
  const owner = await registerUser(server);
  const people = await Promise.all(Array.from({ length: 12 }, () => registerUser(server)));
  const small = (await call(server, "/chats/group", { token: owner.token, body: { title: "Small", memberIds: people.slice(0, 2).map((p) => p.id) } })).body;
  const large = (await call(server, "/chats/group", { token: owner.token, body: { title: "Large", memberIds: people.map((p) => p.id) } })).body;
  const rename = (id: string, title: string) => () => call(server, `/chats/${id}`, { method: "PATCH", token: owner.token, body: { title } });
  expect(await counted(rename(large.id, "Large, renamed"))).toBe(await counted(rename(small.id, "Small, renamed")));
});
