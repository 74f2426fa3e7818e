// Sends that overlap: forwards copy their files between two units of work, and every chat's events still
// reach its members in the order the messages were stored.
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, test } from "vitest";
import { loadConfig } from "../src/config.ts";
import { call, connect, registerUser, startServer, type Device, type TestServer, type TestUser } from "./helpers.ts";

let server: TestServer;
let owner: TestUser;
let member: TestUser;
let outsider: TestUser;
let groupId: string;
let withFile: { id: string; attachments: { url: string }[] };
const devices: Device[] = [];

beforeAll(async () => {
  server = await startServer({ rates: { ...loadConfig({}).rates, messages: { max: 45, windowSec: 600 } } });
  [owner, member, outsider] = [await registerUser(server), await registerUser(server), await registerUser(server)];
  groupId = (await call(server, "/chats/group", { token: owner.token, body: { title: "Order", memberIds: [member.id] } })).body.id;
  const form = new FormData();
  form.append("file", new Blob(["x".repeat(200_000)], { type: "application/pdf" }), "report.pdf");
  const res = await fetch(`${server.base}/files?chatId=${groupId}`, { method: "POST", headers: { authorization: `Bearer ${owner.token}` }, body: form });
  const attachment = ((await res.json()) as { attachment: { id: string } }).attachment;
  withFile = (await call(server, `/chats/${groupId}/messages`, { token: owner.token, body: { clientId: "with-file", attachmentIds: [attachment.id] } })).body.message;
});
afterAll(async () => {
  for (const d of devices) d.close();
  await server.close();
});

const storedFiles = () => readdirSync(join(server.dataDir, "files")).length;

test("a forward refused for access or rate copies no file; an accepted one gets its own copy", async () => {
  const before = storedFiles();
  const direct = (await call(server, "/chats/direct", { token: outsider.token, body: { userId: owner.id } })).body.id;
  const refused = await call(server, `/chats/${direct}/messages`, { token: outsider.token, body: { clientId: "fwd-outsider", forwardedFromId: withFile.id } });
  expect(refused.status).toBe(404);
  expect(storedFiles()).toBe(before);

  const limited = await startServer({ rates: { ...loadConfig({}).rates, messages: { max: 1, windowSec: 600 } } });
  try {
    const [a, b] = [await registerUser(limited), await registerUser(limited)];
    const chat = (await call(limited, "/chats/direct", { token: a.token, body: { userId: b.id } })).body.id;
    const form = new FormData();
    form.append("file", new Blob(["y"], { type: "image/png" }), "a.png");
    const up = await fetch(`${limited.base}/files?chatId=${chat}`, { method: "POST", headers: { authorization: `Bearer ${a.token}` }, body: form });
    const id = ((await up.json()) as { attachment: { id: string } }).attachment.id;
    const first = await call(limited, `/chats/${chat}/messages`, { token: a.token, body: { clientId: "rate-first", attachmentIds: [id] } });
    expect(first.status).toBe(201);
    const files = () => readdirSync(join(limited.dataDir, "files")).length;
    const count = files();
    const second = await call(limited, `/chats/${chat}/messages`, { token: a.token, body: { clientId: "rate-second", forwardedFromId: first.body.message.id } });
    expect(second.status).toBe(429);
    expect(files()).toBe(count);
  } finally {
    await limited.close();
  }

  const forward = await call(server, `/chats/${groupId}/messages`, { token: member.token, body: { clientId: "fwd-ok", forwardedFromId: withFile.id } });
  expect(forward.status).toBe(201);
  expect(forward.body.message.attachments).toHaveLength(1);
  expect(forward.body.message.attachments[0].url).not.toBe(withFile.attachments[0]!.url);
  expect(storedFiles()).toBe(before + 1);
  // Repeating the forward returns the stored one and copies nothing more.
  const again = await call(server, `/chats/${groupId}/messages`, { token: member.token, body: { clientId: "fwd-ok", forwardedFromId: withFile.id } });
  expect(again.status).toBe(200);
  expect(again.body.message.id).toBe(forward.body.message.id);
  expect(storedFiles()).toBe(before + 1);
});

test("overlapping sends and forwards reach every member in the order they were stored", async () => {
  const watcher = await connect(server, owner.token);
  devices.push(watcher);
  // Forwards (which copy a file between two units) and plain messages, all sent at once.
  const sends = Array.from({ length: 24 }, (_, i) =>
    call(server, `/chats/${groupId}/messages`, {
      token: member.token,
      body: i % 3 === 0 ? { clientId: `order-${i}`, forwardedFromId: withFile.id } : { clientId: `order-${i}`, text: `m${i}` },
    }),
  );
  const answers = await Promise.all(sends);
  expect(answers.map((a) => a.status)).toEqual(answers.map(() => 201));
  const sent = new Set(answers.map((a) => a.body.message.id as string));
  await watcher.next("message:new", () => watcher.all("message:new").filter((e) => sent.has(e.message.id)).length === sent.size, 5000);
  const seqs = watcher.all("message:new").filter((e) => sent.has(e.message.id)).map((e) => e.message.seq as number);
  expect(seqs).toEqual([...seqs].sort((x, y) => x - y));
  expect(new Set(seqs).size).toBe(24);
});
