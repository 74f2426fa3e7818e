// What a person running the server locally sees: the demo account and mail without a mail server.
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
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

describe("demo account", () => {
  test("its password is kept in the data folder for the owner only, and every start says where", async () => {
    dataDir = mkdtempSync(join(tmpdir(), "ombrix-demo-"));
    const file = join(dataDir, "demo-account.txt");
    const first = await startWithDemo(dataDir);
    const password = /password: (\S+)/.exec(readFileSync(file, "utf8"))?.[1];
    expect(password).toMatch(/^Demo\w+7$/);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(first).toContain(`password ${password}`);
    expect(first).toContain(file);

    const second = await startWithDemo(dataDir);
    expect(second).toContain(file);
    expect(second).not.toContain(password);
    expect(readFileSync(file, "utf8")).toContain(`password: ${password}`);

    // The kept password is the account's password.
    const app = await buildApp({ ...loadConfig(cheap), dataDir, webDir: join(dataDir, "no-web") }, { log: () => {} });
    const login = await app.http.inject({ method: "POST", url: "/api/auth/login", payload: { identifier: "demo", password, platform: "linux" } });
    await app.close();
    expect(login.statusCode).toBe(200);

    rmSync(file);
    expect(await startWithDemo(dataDir)).toContain(`its password file ${file} is gone`);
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
