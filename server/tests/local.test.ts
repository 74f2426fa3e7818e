// What a person running the server locally sees: the demo account and mail without a mail server.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, test, vi } from "vitest";
import { buildApp } from "../src/app.ts";
import { loadConfig } from "../src/config.ts";
import { createMailer } from "../src/mail/mailer.ts";

const cheap = { OMBRIX_ARGON2_MEMORY_KIB: "64", OMBRIX_ARGON2_TIME_COST: "1" };
let dataDir: string | null = null;
afterEach(() => {
  vi.restoreAllMocks();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  dataDir = null;
});

/** One start and stop of the server with the demo account on, returning what it printed. */
async function startWithDemo(dir: string): Promise<string> {
  const printed: string[] = [];
  vi.spyOn(console, "log").mockImplementation((line: string) => void printed.push(line));
  const app = await buildApp({ ...loadConfig({ ...cheap, OMBRIX_DEMO: "1" }), dataDir: dir, webDir: join(dir, "no-web") }, { log: () => {} });
  await app.close();
  vi.restoreAllMocks();
  return printed.join("\n");
}

describe("demo accounts", () => {
  /** Signs in with each kept password and reads what each sees: their chats and the shared chat's messages. */
  async function seen(dir: string, passwords: string[]) {
    const app = await buildApp({ ...loadConfig(cheap), dataDir: dir, webDir: join(dir, "no-web") }, { log: () => {} });
    try {
      return await Promise.all(
        ["demo", "demo2"].map(async (identifier, i) => {
          const login = await app.http.inject({ method: "POST", url: "/api/auth/login", payload: { identifier, password: passwords[i], platform: "linux" } });
          expect(login.statusCode, login.body).toBe(200);
          const headers = { authorization: `Bearer ${login.json<{ accessToken: string }>().accessToken}` };
          const chats = (await app.http.inject({ method: "GET", url: "/api/chats", headers })).json<Array<{ id: string; type: string; title: string }>>();
          const page = await app.http.inject({ method: "GET", url: `/api/chats/${chats[0]?.id}/messages?limit=50`, headers });
          const messages = page.json<{ items: Array<{ id: string; senderId: string; text: string }> }>().items;
          return { userId: login.json<{ user: { id: string } }>().user.id, chats, messages };
        }),
      );
    } finally {
      await app.close();
    }
  }

  test("two accounts that already talk in a direct chat, kept for the owner only, made once", async () => {
    dataDir = mkdtempSync(join(tmpdir(), "ombrix-demo-"));
    const file = join(dataDir, "demo-account.txt");
    const first = await startWithDemo(dataDir);
    const kept = readFileSync(file, "utf8");
    const passwords = [...kept.matchAll(/password: (\S+)/g)].map((m) => m[1]!);
    expect(passwords).toHaveLength(2);
    expect(new Set(passwords).size).toBe(2);
    for (const password of passwords) {
      expect(password).toMatch(/^Demo\w+7$/);
      expect(first).toContain(`password ${password}`);
    }
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(first).toContain(file);
    expect(first).toMatch(/private window.*sign in there as demo2/);

    const [owner, peer] = await seen(dataDir, passwords);
    // One direct chat each, the same one, with the conversation from both sides in order.
    expect(owner!.chats.map((c) => c.type)).toEqual(["direct"]);
    expect(peer!.chats.map((c) => c.id)).toEqual(owner!.chats.map((c) => c.id));
    expect(owner!.messages.length).toBeGreaterThanOrEqual(3);
    expect(peer!.messages.map((m) => m.id)).toEqual(owner!.messages.map((m) => m.id));
    expect(new Set(owner!.messages.map((m) => m.senderId))).toEqual(new Set([owner!.userId, peer!.userId]));

    // A second start prints no password and changes nothing.
    const second = await startWithDemo(dataDir);
    expect(second).toContain(file);
    expect(second).toMatch(/private window/);
    for (const password of passwords) expect(second).not.toContain(password);
    expect(readFileSync(file, "utf8")).toBe(kept);
    const again = await seen(dataDir, passwords);
    expect(again.map((v) => v.chats.map((c) => c.id))).toEqual([owner!.chats.map((c) => c.id), peer!.chats.map((c) => c.id)]);
    expect(again[0]!.messages.map((m) => m.id)).toEqual(owner!.messages.map((m) => m.id));

    rmSync(file);
    expect(await startWithDemo(dataDir)).toContain(`its password file ${file} is gone`);
  });

  test("an account already holding a demo name leaves the data as it was", async () => {
    dataDir = mkdtempSync(join(tmpdir(), "ombrix-demo-"));
    const app = await buildApp({ ...loadConfig(cheap), dataDir, webDir: join(dataDir, "no-web") }, { log: () => {} });
    await app.ctx.unit((repos) =>
      repos.users.insert({ id: "someone", email: "vera@example.test", username: "demo2", display_name: "Вера", password_hash: "x", created_at: 1 }),
    );
    await app.close();
    expect(await startWithDemo(dataDir)).toMatch(/Demo accounts not created: Это имя пользователя уже занято/);
    expect(existsSync(join(dataDir, "demo-account.txt"))).toBe(false);
    const check = await buildApp({ ...loadConfig(cheap), dataDir, webDir: join(dataDir, "no-web") }, { log: () => {} });
    const demo = await check.ctx.unit((repos) => repos.users.byUsername("demo"));
    await check.close();
    expect(demo).toBeUndefined();
  });
});

describe("mail without a mail server", () => {
  test("is printed as one framed block with its code or link", async () => {
    const lines: string[] = [];
    const mailer = createMailer(loadConfig({}), (line) => lines.push(line));
    await mailer.send({ to: "anna@example.test", subject: "Код подтверждения Ombrix", text: "Ваш код подтверждения: 123456\nКод действует 10 минут.", code: "123456", token: null });
    expect(lines).toHaveLength(1);
    const [intro, ...block] = lines[0]!.split("\n");
    expect(intro).toBe("mail to anna@example.test (no mail server is configured, so it is shown here):");
    expect(block[0]).toMatch(/^┌─+$/);
    expect(block.at(-1)).toMatch(/^└─+$/);
    expect(block.slice(1, -1).every((line) => line.startsWith("│ "))).toBe(true);
    expect(block).toContain("│ To: anna@example.test");
    expect(block).toContain("│ Ваш код подтверждения: 123456");
    expect(mailer.outbox("anna@example.test")).toHaveLength(1);
  });
});
