// Chat-list benchmark (not a test): one user with 200 chats (100 direct, 100 groups, each with messages,
// a reply and a reaction) asks for the chat list; prints the database statements per request, the
// process's CPU time per request and the time per request (p50, p90), in process, with the machine's load
// average.
//
//   npx tsx bench/chat-list.ts                         # this checkout
//   npx tsx bench/chat-list.ts /other/checkout/server  # another version (its src/app.ts and src/config.ts)
// Settings: BENCH_CHATS (200), BENCH_REQUESTS (100).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import { inProcessServer } from "./in-process.ts";

const CHATS = Number(process.env.BENCH_CHATS ?? 200);
const REQUESTS = Number(process.env.BENCH_REQUESTS ?? 100);
const serverDir = resolve(process.argv[2] ?? fileURLToPath(new URL("..", import.meta.url)));
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// Every statement either version runs goes through these methods of the driver's statement class.
let statements = 0;
{
  const probe = new Database(":memory:");
  const proto = Object.getPrototypeOf(probe.prepare("SELECT 1")) as Record<string, (...args: unknown[]) => unknown>;
  for (const name of ["run", "get", "all", "iterate"]) {
    const original = proto[name]!;
    proto[name] = function (this: unknown, ...args: unknown[]) {
      statements += 1;
      return original.apply(this, args);
    };
  }
  probe.close();
}

const { app, api, register, close } = await inProcessServer(serverDir, { OMBRIX_RATE_MESSAGES: "0", OMBRIX_RATE_REACTIONS: "0", OMBRIX_RATE_GROUPS: "0" });

console.log(`Chat list of a user with ${CHATS} chats, ${serverDir} (load average ${load()} at the start)`);
const owner = await register("owner");
for (let i = 0; i < CHATS; i += 1) {
  const peer = await register(`peer${i}`);
  const chat = i % 2 === 0
    ? await api("POST", "/chats/direct", owner.token, { userId: peer.id })
    : await api("POST", "/chats/group", owner.token, { title: `Group ${i}`, memberIds: [peer.id] });
  const first = (await api("POST", `/chats/${chat.id}/messages`, peer.token, { clientId: `bench-${i}-a`, text: "hello" })).message;
  await api("POST", `/chats/${chat.id}/messages`, owner.token, { clientId: `bench-${i}-b`, text: "hi", replyToId: first.id });
  await api("POST", `/messages/${first.id}/reactions`, owner.token, { emoji: "👍" });
}

const list = await api("GET", "/chats", owner.token);
if (list.length !== CHATS) throw new Error(`expected ${CHATS} chats, got ${list.length}`);
// Warm-up, then the measured requests.
for (let i = 0; i < 10; i += 1) await api("GET", "/chats", owner.token);
const times: number[] = [];
const before = statements;
const cpuBefore = process.cpuUsage();
for (let i = 0; i < REQUESTS; i += 1) {
  const start = performance.now();
  // Not parsed here: the CPU figure is the server's work (and the in-process request's).
  const res = await app.http.inject({ method: "GET", url: "/api/chats", headers: { authorization: `Bearer ${owner.token}` } });
  times.push(performance.now() - start);
  if (res.statusCode !== 200) throw new Error(`chat list: ${res.statusCode}`);
}
const cpu = process.cpuUsage(cpuBefore);
const perRequest = (statements - before) / REQUESTS;
times.sort((a, b) => a - b);
const pct = (p: number) => times[Math.min(times.length - 1, Math.ceil((p / 100) * times.length) - 1)]!.toFixed(1);
const cpuMs = (cpu.user + cpu.system) / 1000 / REQUESTS;
console.log(
  `statements per request ${perRequest.toFixed(1)}; CPU ${cpuMs.toFixed(1)} ms per request; p50 ${pct(50)} ms, p90 ${pct(90)} ms over ${REQUESTS} requests ` +
    `(load average ${load()} at the end)`,
);
await close();
