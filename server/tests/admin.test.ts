// ombrix-admin's commands, run as an operator runs them: the built command (dist/admin.js of the
// server's build) in its own process, against a real server's data folder.
import { execFileSync, spawn } from "node:child_process";
import { appendFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { call, connect, registerUser, signInAgain, startServer, useCleanup, type TestServer, type TestUser } from "./helpers.ts";

const serverDir = fileURLToPath(new URL("..", import.meta.url));
// Under the server folder, so that the bundle finds node_modules as dist/ does.
let built = "";
beforeAll(() => {
  mkdirSync(join(serverDir, ".tmp"), { recursive: true });
  built = mkdtempSync(join(serverDir, ".tmp", "admin-"));
  execFileSync(process.execPath, ["build.mjs", built], { cwd: serverDir, stdio: "pipe" });
});
afterAll(() => rmSync(built, { recursive: true, force: true }));

// A dozen commands in a test, each a fresh node process: on a busy machine a second or more apiece.
const COMMANDS_TIMEOUT_MS = 90_000;

const cleanup = useCleanup("admin");

async function server(overrides: Parameters<typeof startServer>[0] = {}): Promise<TestServer> {
  const started = await startServer(overrides);
  cleanup.defer(() => started.close());
  return started;
}

/** ombrix-admin with what it printed; `stdin` is what it reads from standard input. */
async function admin(...argv: string[]) {
  return adminWith("", argv);
}
function adminWith(stdin: string, argv: string[]): Promise<{ code: number | null; out: string; err: string }> {
  const env = {
    PATH: process.env.PATH,
    OMBRIX_ARGON2_MEMORY_KIB: "64",
    OMBRIX_ARGON2_TIME_COST: "1",
    OMBRIX_PUBLIC_URL: "https://chat.example.test",
  };
  const child = spawn(process.execPath, [join(built, "admin.js"), ...argv], { env, stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stdout.on("data", (d: Buffer) => (out += d.toString()));
  child.stderr.on("data", (d: Buffer) => (err += d.toString()));
  child.stdin.end(stdin);
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("close", (code) => resolve({ code, out: out.trimEnd(), err: err.trimEnd() }));
  });
}

async function upload(s: TestServer, user: TestUser, chatId: string, bytes: Uint8Array): Promise<string> {
  const form = new FormData();
  form.append("file", new Blob([bytes], { type: "application/octet-stream" }), "data.bin");
  const res = await fetch(`${s.base}/files?chatId=${chatId}`, { method: "POST", headers: { authorization: `Bearer ${user.token}` }, body: form });
  expect(res.status).toBe(201);
  return ((await res.json()) as { attachment: { id: string } }).attachment.id;
}

/** A chat with some messages, every third with a file whose bytes tell which message it belongs to. */
async function chatWithFiles(s: TestServer, count: number) {
  const [anna, boris] = [await registerUser(s), await registerUser(s)];
  const chat = (await call(s, "/chats/direct", { token: anna.token, body: { userId: boris.id } })).body as { id: string };
  for (let n = 0; n < count; n++) await send(s, anna, chat.id, n);
  return { anna, chatId: chat.id };
}

async function send(s: TestServer, user: TestUser, chatId: string, n: number) {
  const attachmentIds = n % 3 === 0 ? [await upload(s, user, chatId, new TextEncoder().encode(`file of message ${n}`.repeat(50)))] : [];
  const sent = await call(s, `/chats/${chatId}/messages`, { token: user.token, body: { clientId: `message-${n}`, text: `message ${n}`, attachmentIds } });
  expect(sent.status, JSON.stringify(sent.body)).toBe(201);
}

describe("backup and restore", { timeout: COMMANDS_TIMEOUT_MS }, () => {
  test("a backup taken during a send loop restores to a consistent state", async () => {
    const live = await server({ rates: { messages: { max: 0, windowSec: 60 }, reactions: { max: 0, windowSec: 60 }, groups: { max: 0, windowSec: 60 }, uploads: { max: 0, windowSec: 60 } } });
    const { anna, chatId } = await chatWithFiles(live, 6);
    let sending = true;
    let sent = 6;
    const loop = (async () => {
      while (sending) await send(live, anna, chatId, sent++);
    })();
    const target = join(cleanup.tempDir(), "nightly", "ombrix.backup");
    // Beside the server, which keeps writing.
    const backedUp = await admin("backup", target, "--data", live.dataDir);
    sending = false;
    await loop;
    expect(backedUp, backedUp.err).toMatchObject({ code: 0 });
    expect(backedUp.out).toMatch(/Backed up .* \(\d+ files\)/);
    // The server kept writing while the copy was taken.
    expect(sent).toBeGreaterThan(7);

    const restored = join(cleanup.tempDir(), "restored");
    expect((await admin("restore", target, "--data", restored)).code).toBe(0);
    const verified = await admin("verify", "--data", restored);
    expect(verified, verified.err).toMatchObject({ code: 0 });

    // Every message up to some point is there, with its files, and nothing after a gap.
    const again = await server({ dataDir: restored });
    const login = await call(again, "/auth/login", { body: { identifier: anna.username, password: anna.password, platform: "linux" } });
    expect(login.status).toBe(200);
    const token = login.body.accessToken as string;
    type Item = { seq: number; text: string; attachments: Array<{ url: string; size: number }> };
    let items: Item[] = [];
    let chatSeq = 0;
    for (let before = ""; ; ) {
      const page = await call(again, `/chats/${chatId}/messages?limit=100${before}`, { token });
      items = [...(page.body.items as Item[]), ...items];
      chatSeq ||= page.body.chatSeq;
      if (!page.body.hasMore) break;
      before = `&beforeSeq=${items[0]!.seq}`;
    }
    expect(items.length).toBeGreaterThanOrEqual(6);
    expect(items.length).toBeLessThanOrEqual(sent);
    expect(items.map((m) => m.text)).toEqual(items.map((_, n) => `message ${n}`));
    expect(chatSeq).toBe(items.at(-1)!.seq);
    for (const [n, message] of items.entries()) {
      expect(message.attachments).toHaveLength(n % 3 === 0 ? 1 : 0);
      for (const file of message.attachments) {
        const res = await fetch(`${again.base}${file.url}`, { headers: { authorization: `Bearer ${token}` } });
        expect(await res.text()).toBe(`file of message ${n}`.repeat(50));
      }
    }
    // The restored folder takes new messages where the history stops.
    const next = await call(again, `/chats/${chatId}/messages`, { token, body: { clientId: "after-restore", text: "после восстановления" } });
    expect(next.body.message.seq).toBe(items.at(-1)!.seq + 1);
  });

  test("verify names each damaged or missing file and a damaged database", async () => {
    const s = await server();
    await chatWithFiles(s, 4);
    const stopped = s.dataDir;
    const files = readdirSync(join(stopped, "files")).sort();
    expect(files).toHaveLength(2);
    expect(await admin("verify", "--data", stopped)).toMatchObject({ code: 0 });

    const cases: Array<[string, (path: string) => void, RegExp]> = [
      ["a missing file", (path) => rmSync(path), /is missing/],
      ["a shortened file", (path) => truncateSync(path, 3), /has 3 bytes, its record says \d+/],
      ["a longer file", (path) => appendFileSync(path, "x"), /has \d+ bytes, its record says \d+/],
    ];
    for (const [what, damage, expected] of cases) {
      const backup = join(cleanup.tempDir(), "b");
      expect((await admin("backup", backup, "--data", stopped)).code, what).toBe(0);
      damage(join(`${backup}.files`, files[0]!));
      const found = await admin("verify", "--backup", backup);
      expect(found.code, what).toBe(1);
      expect(found.err, what).toMatch(new RegExp(`${files[0]} ${expected.source}`));
      expect(found.err, what).not.toContain(files[1]!);
      // A backup that is not sound is not restored.
      const into = join(cleanup.tempDir(), "r");
      const refused = await admin("restore", backup, "--data", into);
      expect(refused.code, what).toBe(1);
      expect(refused.err, what).toMatch(/is not sound/);
    }

    const broken = join(cleanup.tempDir(), "broken");
    expect((await admin("backup", broken, "--data", stopped)).code).toBe(0);
    // Garbage over the pages after the first: the structure no longer holds.
    const { openSync, writeSync, closeSync, statSync } = await import("node:fs");
    const fd = openSync(broken, "r+");
    writeSync(fd, Buffer.alloc(statSync(broken).size - 8192, 0x5a), 0, undefined, 4096);
    closeSync(fd);
    const damaged = await admin("verify", "--backup", broken);
    expect(damaged.code).toBe(1);
    expect(damaged.err).toMatch(/database|malformed|not a database/i);
  });

  test("refusals: an existing backup name, a data folder in use, wrong arguments", async () => {
    const s = await server();
    const dir = cleanup.tempDir();
    const backup = join(dir, "one");
    expect((await admin("backup", backup, "--data", s.dataDir)).code).toBe(0);
    const twice = await admin("backup", backup, "--data", s.dataDir);
    expect(twice).toMatchObject({ code: 1 });
    expect(twice.err).toMatch(/already exists/);

    const used = join(dir, "used");
    mkdirSync(used);
    writeFileSync(join(used, "something"), "x");
    const refused = await admin("restore", backup, "--data", used);
    expect(refused.code).toBe(1);
    expect(refused.err).toMatch(/is not empty/);
    expect(readdirSync(used)).toEqual(["something"]);

    for (const argv of [[], ["frobnicate"], ["backup"], ["restore", "a", "b"], ["verify", "--data"]]) {
      const wrong = await admin(...argv);
      expect(wrong.code, argv.join(" ")).toBe(2);
      expect(wrong.err, argv.join(" ")).toMatch(/Usage: ombrix-admin/);
    }
    expect((await admin("verify", "--data", join(dir, "nothing-here"))).err).toMatch(/does not exist/);
  });
});

describe("accounts", { timeout: COMMANDS_TIMEOUT_MS }, () => {
  const login = (s: TestServer, identifier: string, password: string) => call(s, "/auth/login", { body: { identifier, password, platform: "linux" } });

  test("create-user makes an account at once, or a sign-up confirmed by the mailed code; bad input is refused", async () => {
    const s = await server();
    const made = await adminWith("Пароль12345\n", ["create-user", "vera@example.test", "vera_admin", "Вера", "--data", s.dataDir]);
    expect(made, made.err).toMatchObject({ code: 0 });
    expect((await login(s, "vera_admin", "Пароль12345")).status).toBe(200);

    // Without a mail server the mail is printed.
    const pending = await adminWith("Другой12345", ["create-user", "ivan@example.test", "ivan_admin", "Иван", "--confirm-by-mail", "--data", s.dataDir]);
    expect(pending, pending.err).toMatchObject({ code: 0 });
    expect((await login(s, "ivan_admin", "Другой12345")).status).toBe(401);
    const code = /код подтверждения: (\d{6})/.exec(pending.out)?.[1];
    expect(code).toBeDefined();
    const confirmed = await call(s, "/auth/register/confirm", { body: { email: "ivan@example.test", code, platform: "linux" } });
    expect(confirmed.status).toBe(201);

    const refusals: Array<[string, string[], RegExp]> = [
      ["weak", ["create-user", "a@example.test", "anna_a", "Анна"], /пароль|символ|цифр/i],
      ["taken", ["create-user", "other@example.test", "vera_admin", "Вера"], /имя пользователя уже занято/],
      ["email taken", ["create-user", "vera@example.test", "vera_two", "Вера"], /e-mail уже зарегистрирован/],
    ];
    for (const [what, argv, expected] of refusals) {
      const refused = await adminWith(what === "weak" ? "short" : "Пароль12345", [...argv, "--data", s.dataDir]);
      expect(refused.code, what).toBe(1);
      expect(refused.err, what).toMatch(expected);
    }
    // A mistyped data folder is not made into an empty one.
    const nowhere = join(cleanup.tempDir(), "typo");
    expect((await adminWith("Пароль12345", ["create-user", "x@example.test", "x_user", "X", "--data", nowhere])).err).toMatch(/does not exist/);
    expect(readdirSync(join(nowhere, ".."))).not.toContain("typo");
  });

  test("reset-password prints a one-time link, or sets the password from standard input and ends every session at once", async () => {
    const s = await server();
    const anna = await registerUser(s);
    const linked = await admin("reset-password", anna.email, "--data", s.dataDir);
    expect(linked.code).toBe(0);
    const token = /^https:\/\/chat\.example\.test\/\?token=(\S+)$/m.exec(linked.out)?.[1];
    expect(token, linked.out).toBeDefined();
    expect((await call(s, "/auth/password/reset", { body: { token, password: "ПоСсылке12345" } })).status).toBe(200);
    expect((await call(s, "/auth/password/reset", { body: { token, password: "ПоСсылке12345" } })).status).toBe(400);
    const signedIn = await login(s, anna.username, "ПоСсылке12345");
    expect(signedIn.status).toBe(200);

    const accessToken = signedIn.body.accessToken as string;
    const device = await connect(s, accessToken);
    expect((await call(s, "/users/me", { token: accessToken })).status).toBe(200);
    const set = await adminWith("ИзКонсоли12345\n", ["reset-password", `@${anna.username}`, "--stdin", "--data", s.dataDir]);
    expect(set, set.err).toMatchObject({ code: 0 });
    expect(set.out).toMatch(/1 session\(s\) ended/);
    // The running server notices on its own: the device is told and dropped, the token refused.
    await device.next("session:revoked", undefined, 4000);
    expect((await call(s, "/users/me", { token: accessToken })).status).toBe(401);
    expect((await login(s, anna.username, "ИзКонсоли12345")).status).toBe(200);

    expect((await adminWith("short", ["reset-password", anna.username, "--stdin", "--data", s.dataDir])).code).toBe(1);
    expect((await admin("reset-password", "nobody_here", "--data", s.dataDir)).err).toMatch(/no account named nobody_here/);
  });

  test("a disabled account's sessions end at once and it cannot sign in until enabled", async () => {
    const s = await server();
    const [anna, boris] = [await registerUser(s), await registerUser(s)];
    const device = await connect(s, anna.token);
    const disabled = await admin("disable", anna.username, "--data", s.dataDir);
    expect(disabled, disabled.err).toMatchObject({ code: 0, out: `${anna.username} disabled; 1 session(s) ended` });
    await device.next("session:revoked", undefined, 4000);
    expect((await call(s, "/users/me", { token: anna.token })).status).toBe(401);
    expect((await call(s, "/auth/refresh", { body: { refreshToken: anna.refreshToken } })).status).toBe(401);
    const refused = await login(s, anna.username, anna.password);
    expect(refused.status).toBe(403);
    expect(refused.body).toEqual({ message: "Аккаунт отключён администратором", code: "ACCOUNT_DISABLED" });
    // A wrong password gets the usual answer: the state shows only to whoever knows the password.
    expect((await login(s, anna.username, "wrong-password-1")).body.code).toBe("INVALID_CREDENTIALS");
    expect((await call(s, "/users/me", { token: boris.token })).status).toBe(200);

    expect(await admin("enable", anna.email, "--data", s.dataDir)).toMatchObject({ code: 0, out: `${anna.username} enabled` });
    expect((await login(s, anna.username, anna.password)).status).toBe(200);
  });

  test("sessions are listed and ended one by one or all at once", async () => {
    const s = await server();
    const anna = await registerUser(s);
    const other = await signInAgain(s, anna);
    const listed = await admin("sessions", anna.username, "--data", s.dataDir);
    const ids = listed.out.split("\n").map((line) => line.split("  ")[0]);
    expect(ids).toHaveLength(2);
    expect(listed.out).toMatch(/android/);

    const device = await connect(s, other.token);
    const me = await call(s, "/auth/sessions", { token: other.token });
    const otherId = (me.body as Array<{ id: string; current: boolean }>).find((x) => x.current)!.id;
    expect(await admin("end-session", otherId, "--data", s.dataDir)).toMatchObject({ code: 0, out: "1 session(s) ended" });
    await device.next("session:revoked", undefined, 4000);
    expect((await call(s, "/users/me", { token: other.token })).status).toBe(401);
    expect((await call(s, "/users/me", { token: anna.token })).status).toBe(200);
    expect((await admin("end-session", otherId, "--data", s.dataDir)).code).toBe(1);

    expect(await admin("end-sessions", anna.email, "--data", s.dataDir)).toMatchObject({ code: 0, out: "1 session(s) ended" });
    expect((await admin("sessions", anna.username, "--data", s.dataDir)).out).toMatch(/has no sessions/);
  });
});
