// Limits against guessing and flooding, each on its own server so that no other test's traffic counts.
import { afterEach, describe, expect, test } from "vitest";
import { loadConfig } from "../src/config.ts";
import { call, connect, registerUser, settle, startServer, type Device, type TestServer, type TestUser } from "./helpers.ts";

const servers: TestServer[] = [];
const devices: Device[] = [];
async function fresh(overrides: Parameters<typeof startServer>[0] = {}): Promise<TestServer> {
  const server = await startServer(overrides);
  servers.push(server);
  return server;
}
afterEach(async () => {
  for (const d of devices.splice(0)) d.close();
  for (const s of servers.splice(0)) await s.close();
});

const login = (server: TestServer, identifier: string, password: string) =>
  call(server, "/auth/login", { body: { identifier, password, platform: "windows" } });

describe("sign-in limit", () => {
  test("guesses sent at once get at most ten password checks, counted per account whatever its spelling", async () => {
    const server = await fresh();
    const user = await registerUser(server);
    const answers = await Promise.all(Array.from({ length: 40 }, (_, i) => login(server, user.username, `wrong password ${i}`)));
    const statuses = answers.map((a) => a.status);
    expect(statuses.filter((s) => s === 401)).toHaveLength(10);
    expect(statuses.filter((s) => s === 429)).toHaveLength(30);
    expect(answers.find((a) => a.status === 429)?.body).toEqual({ message: "Слишком много неудачных попыток входа, попробуйте позже", code: "TOO_MANY_ATTEMPTS" });

    // The e-mail, "@name" and another letter case name the same account: no fresh allowance, not even
    // for the right password.
    for (const spelling of [user.email, `@${user.username}`, user.username.toUpperCase()]) {
      expect((await login(server, spelling, user.password)).status, spelling).toBe(429);
    }
    // Another account is not affected.
    const other = await registerUser(server);
    expect((await login(server, other.email, other.password)).status).toBe(200);
  });

  test("successful sign-ins use up nothing of the allowance", async () => {
    const server = await fresh();
    const user = await registerUser(server);
    for (let i = 0; i < 12; i++) expect((await login(server, user.email, user.password)).status).toBe(200);
    expect((await login(server, user.email, "wrong password")).status).toBe(401);
  });
});

describe("typing signals", () => {
  test("a flood of typing signals is relayed at most once a second per user and chat; stopping still gets through", async () => {
    const server = await fresh();
    const [alice, bob] = [await registerUser(server), await registerUser(server)];
    const chatId = (await call(server, "/chats/direct", { token: alice.token, body: { userId: bob.id } })).body.id as string;
    const a = await connect(server, alice.token);
    const b = await connect(server, bob.token);
    devices.push(a, b);
    for (let i = 0; i < 500; i++) a.socket.emit("typing:set", { chatId, isTyping: i % 2 === 0 });
    a.socket.emit("typing:set", { chatId, isTyping: true });
    a.socket.emit("typing:set", { chatId, isTyping: false });
    // The end arrives last; a moment more lets anything relayed wrongly after it arrive too.
    await b.next("typing:update", (e) => e.isTyping === false, 10_000);
    await settle(400);
    const seen = b.all("typing:update").map((e) => e.isTyping);
    // The first start and its end; the rest of the second is dropped (a slow machine may let one more
    // pair through when the flood takes longer than a second to arrive).
    expect(seen.slice(0, 2)).toEqual([true, false]);
    expect(seen.length).toBeLessThanOrEqual(4);
    expect(seen.at(-1)).toBe(false);

    // Another chat has its own allowance; a second later the first chat's next start is relayed again.
    const groupId = (await call(server, "/chats/group", { token: alice.token, body: { title: "Typing", memberIds: [bob.id] } })).body.id as string;
    a.socket.emit("typing:set", { chatId: groupId, isTyping: true });
    expect(await b.next("typing:update", (e) => e.chatId === groupId)).toMatchObject({ isTyping: true, userId: alice.id });
    await settle(1000);
    a.socket.emit("typing:set", { chatId, isTyping: true });
    await b.next("typing:update", () => b.all("typing:update").filter((e) => e.chatId === chatId).length === seen.length + 1);
    expect(b.all("typing:update").at(-1)).toMatchObject({ chatId, isTyping: true });
  });
});

describe("per-user rates", () => {
  const rate = (max: number) => ({ max, windowSec: 60 });

  test("messages, reactions, groups and uploads stop at the configured rate with a clear 429; other users go on", async () => {
    const server = await fresh({ rates: { messages: rate(3), reactions: rate(2), groups: rate(1), uploads: rate(2) } });
    const [alice, bob] = [await registerUser(server), await registerUser(server)];
    const chatId = (await call(server, "/chats/direct", { token: alice.token, body: { userId: bob.id } })).body.id as string;
    const send = (user: TestUser, clientId: string) => call(server, `/chats/${chatId}/messages`, { token: user.token, body: { clientId, text: clientId } });

    const sends = await Promise.all(["send-001", "send-002", "send-003", "send-004"].map((id) => send(alice, id)));
    expect(sends.map((s) => s.status).sort()).toEqual([201, 201, 201, 429]);
    const refused = sends.find((s) => s.status === 429);
    expect(refused?.body).toEqual({ message: "Слишком много сообщений, подождите немного", code: "RATE_LIMITED" });
    expect(Number(refused?.headers.get("retry-after"))).toBeGreaterThan(0);
    // Repeating an accepted send is not a new message and is still answered.
    const accepted = sends.find((s) => s.status === 201)?.body.message;
    expect((await send(alice, accepted.clientId)).status).toBe(200);
    expect((await send(bob, "send-bob")).status).toBe(201);

    const react = (emoji: string) => call(server, `/messages/${accepted.id}/reactions`, { token: alice.token, body: { emoji } });
    expect([(await react("👍")).status, (await react("🔥")).status, (await react("😀")).status]).toEqual([200, 200, 429]);
    expect((await react("😀")).body.message).toBe("Слишком много реакций, подождите немного");

    const group = () => call(server, "/chats/group", { token: alice.token, body: { title: "Flood", memberIds: [bob.id] } });
    expect([(await group()).status, (await group()).status]).toEqual([201, 429]);
    expect((await group()).body.message).toBe("Слишком много новых групп, попробуйте позже");

    const upload = async () => {
      const form = new FormData();
      form.append("file", new Blob(["x"], { type: "text/plain" }), "a.txt");
      const res = await fetch(`${server.base}/files`, { method: "POST", headers: { authorization: `Bearer ${alice.token}` }, body: form });
      return { status: res.status, body: (await res.json()) as { message?: string } };
    };
    expect([(await upload()).status, (await upload()).status]).toEqual([201, 201]);
    const third = await upload();
    expect(third).toEqual({ status: 429, body: { message: "Слишком много загрузок, попробуйте позже", code: "RATE_LIMITED" } });
  });

  test("uploads stop when the user's daily volume is used up", async () => {
    const server = await fresh({ uploadQuotaBytes: 1000 });
    const user = await registerUser(server);
    const upload = async (size: number) => {
      const form = new FormData();
      form.append("file", new Blob([new Uint8Array(size)]), "blob.bin");
      const res = await fetch(`${server.base}/files`, { method: "POST", headers: { authorization: `Bearer ${user.token}` }, body: form });
      return { status: res.status, body: (await res.json()) as { message?: string; code?: string } };
    };
    expect((await upload(600)).status).toBe(201);
    expect((await upload(600)).status).toBe(201);
    expect(await upload(10)).toEqual({ status: 429, body: { message: "Дневной объём загрузок исчерпан, попробуйте завтра", code: "UPLOAD_QUOTA" } });
  });

  test("rates and the upload volume come from the settings; 0 turns a limit off; bad values are named", () => {
    const config = loadConfig({ OMBRIX_RATE_MESSAGES: "5/10", OMBRIX_RATE_REACTIONS: "0", OMBRIX_UPLOAD_QUOTA_BYTES: "0" });
    expect(config.rates.messages).toEqual({ max: 5, windowSec: 10 });
    expect(config.rates.reactions).toEqual({ max: 0, windowSec: 60 });
    expect(config.uploadQuotaBytes).toBe(0);
    const defaults = loadConfig({});
    for (const r of Object.values(defaults.rates)) expect(r.max).toBeGreaterThan(0);
    expect(defaults.uploadQuotaBytes).toBeGreaterThan(0);
    expect(() => loadConfig({ OMBRIX_RATE_GROUPS: "ten/hour" })).toThrow(/OMBRIX_RATE_GROUPS/);
  });
});
