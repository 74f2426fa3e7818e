// Send-path CPU benchmark (not a test): in one process, 10 members of a group send 3000 messages one after
// another through the HTTP handlers (no sockets, no network); prints the process's CPU time and the wall
// time per send. Steadier than the delivery benchmark on a busy machine, as it measures only this process.
//
//   npx tsx bench/send-cpu.ts                            # this checkout, no request log
//   npx tsx bench/send-cpu.ts . log                      # with the request log (to /dev/null)
//   npx tsx bench/send-cpu.ts /other/checkout/server     # another version (its src/app.ts and src/config.ts)
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { pino } from "pino";

const SENDS = 3000;
const serverDir = resolve(process.argv[2] ?? fileURLToPath(new URL("..", import.meta.url)));
const withLog = process.argv[3] === "log";

interface AppLike {
  http: { inject(options: { method: string; url: string; payload?: object; headers?: Record<string, string> }): Promise<{ statusCode: number; json(): any }> };
  close(): Promise<void>;
}
const { buildApp } = (await import(pathToFileURL(join(serverDir, "src/app.ts")).href)) as { buildApp: (config: unknown, options: unknown) => Promise<AppLike> };
const { loadConfig } = (await import(pathToFileURL(join(serverDir, "src/config.ts")).href)) as { loadConfig: (env: Record<string, string>) => Record<string, unknown> };
const dataDir = mkdtempSync(join(tmpdir(), "ombrix-send-cpu-"));
const app = await buildApp(
  { ...loadConfig({ NODE_ENV: "development", OMBRIX_ARGON2_MEMORY_KIB: "64", OMBRIX_ARGON2_TIME_COST: "1", OMBRIX_RATE_MESSAGES: "0" }), dataDir, webDir: join(dataDir, "no-web") },
  { log: () => {}, ...(withLog ? { logTo: pino.destination({ dest: "/dev/null", sync: false }) } : {}) },
);

async function api(method: string, url: string, token?: string, payload?: object) {
  const res = await app.http.inject({ method, url: `/api${url}`, payload, headers: token ? { authorization: `Bearer ${token}` } : {} });
  if (res.statusCode >= 300) throw new Error(`${method} ${url}: ${res.statusCode} ${JSON.stringify(res.json())}`);
  return res.json();
}

async function register(name: string): Promise<{ id: string; token: string }> {
  const email = `${name}@example.test`;
  await api("POST", "/auth/register", undefined, { email, username: name, displayName: name, password: "bench password 1", platform: "linux" });
  const { mails } = await api("GET", `/dev/outbox?to=${email}`);
  const done = await api("POST", "/auth/register/confirm", undefined, { email, code: mails.at(-1).code, platform: "linux" });
  return { id: done.user.id, token: done.accessToken };
}

const users: { id: string; token: string }[] = [];
for (let i = 0; i < 10; i += 1) users.push(await register(`member${i}`));
const group = await api("POST", "/chats/group", users[0]!.token, { title: "Bench group", memberIds: users.slice(1).map((u) => u.id) });
const send = (i: number, prefix: string) => api("POST", `/chats/${group.id}/messages`, users[i % 10]!.token, { clientId: `${prefix}-${i}`, text: "hello there" });
for (let i = 0; i < 300; i += 1) await send(i, "warm");
const cpuBefore = process.cpuUsage();
const start = performance.now();
for (let i = 0; i < SENDS; i += 1) await send(i, "measured");
const cpu = process.cpuUsage(cpuBefore);
console.log(
  `${serverDir}${withLog ? " (request log on)" : ""}: CPU ${((cpu.user + cpu.system) / SENDS).toFixed(0)} µs per send, ` +
    `wall ${(((performance.now() - start) * 1000) / SENDS).toFixed(0)} µs per send`,
);
await app.close();
rmSync(dataDir, { recursive: true, force: true });
