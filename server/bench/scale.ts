// Scale benchmark (not a test): one built server (`node dist/main.js`) on loopback with 1,000, then 5,000,
// then 10,000 connected clients, users in groups of 10. The clients live in a few child processes
// (bench/scale-clients.ts); every process gets as many open files as the hard limit allows. Per step it
// prints: memory per connection (heap after a full collection, and resident), idle CPU, how long the
// step's clients took to connect, and, at 100 messages/s from rotating senders, send → every member
// p50/p99 and server CPU per message; with the load average, as the machine is shared.
//
//   npm run bench:scale -w server
// Settings: BENCH_STEPS ("1000,5000,10000"), BENCH_PROCESSES (4), BENCH_PARALLEL connections in flight per
// process (10), BENCH_IDLE_SEC (20), BENCH_RATE (100), BENCH_PACED messages (1000).
import { execFileSync, fork, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { FromClients, ToClients } from "./scale-clients.ts";
import {
  benchEnv,
  freePort,
  json,
  loadAverage,
  percentile,
  RAISED_FILE_LIMIT,
  registerMembers,
  SERVER_DIR,
  sleep,
  startServerProcess,
  type Member,
  type ServerProcess,
} from "./harness.ts";

const STEPS = (process.env.BENCH_STEPS ?? "1000,5000,10000").split(",").map(Number);
const PROCESSES = Number(process.env.BENCH_PROCESSES ?? 4);
const PARALLEL = Number(process.env.BENCH_PARALLEL ?? 10);
const IDLE_SEC = Number(process.env.BENCH_IDLE_SEC ?? 20);
const RATE = Number(process.env.BENCH_RATE ?? 100);
const PACED = Number(process.env.BENCH_PACED ?? 1000);
const GROUP_SIZE = 10;

const now = () => performance.timeOrigin + performance.now();

interface Step {
  clients: number;
  load: string;
  connectSec: number;
  connectP50: number;
  connectP99: number;
  failed: number;
  heap: number;
  rss: number;
  heapPerConnection: number;
  rssPerConnection: number;
  idleMsPerSec: number;
  timers: number;
  p50: number;
  p99: number;
  cpuMsPerMessage: number;
  lost: number;
}

/** clientId → send time, members still waiting for it, when the last one got it. */
const pending = new Map<string, { sentAt: number; missing: number; last: number }>();
const delivered: number[] = [];

function startClients(): ChildProcess[] {
  return Array.from({ length: PROCESSES }, () => {
    const child = fork(join(SERVER_DIR, "bench/scale-clients.ts"), [], {
      execPath: "sh",
      execArgv: ["-c", RAISED_FILE_LIMIT, process.execPath, "--import", "tsx"],
      stdio: ["ignore", "inherit", "inherit", "ipc"],
    });
    child.on("message", (message: FromClients) => {
      if (!("arrivals" in message)) return;
      for (const [clientId, at] of message.arrivals) {
        const entry = pending.get(clientId);
        if (!entry) continue;
        entry.missing -= 1;
        entry.last = Math.max(entry.last, at);
        if (entry.missing === 0) {
          delivered.push(entry.last - entry.sentAt);
          pending.delete(clientId);
        }
      }
    });
    return child;
  });
}

async function connectAll(clients: ChildProcess[], origin: string, members: Member[]): Promise<{ ms: number[]; failed: number }> {
  const shares = clients.map((child, i) => {
    const tokens = members.filter((_, k) => k % clients.length === i).map((m) => m.token);
    return new Promise<{ connected: number[]; failed: number }>((resolve) => {
      const listen = (message: FromClients) => {
        if (!("connected" in message)) return;
        child.off("message", listen);
        resolve(message);
      };
      child.on("message", listen);
      child.send({ connect: { origin, tokens, parallel: PARALLEL } } satisfies ToClients);
    });
  });
  const results = await Promise.all(shares);
  return { ms: results.flatMap((r) => r.connected).sort((a, b) => a - b), failed: results.reduce((n, r) => n + r.failed, 0) };
}

async function paced(server: ServerProcess, members: Member[]): Promise<{ p50: number; p99: number; cpuMsPerMessage: number; lost: number }> {
  delivered.length = 0;
  const cpu0 = (await server.cpu()).cpuUs;
  const answers: Promise<unknown>[] = [];
  const t0 = performance.now();
  for (let i = 0; i < PACED; i++) {
    const wait = t0 + (i * 1000) / RATE - performance.now();
    if (wait > 1) await sleep(wait);
    // Rotating senders, each group in turn, so every part of the audience is exercised.
    const sender = members[(i * 7919) % members.length] as Member;
    const clientId = `paced-${members.length}-${i}`;
    pending.set(clientId, { sentAt: now(), missing: sender.groupSize, last: 0 });
    answers.push(json(server.origin, `/api/chats/${sender.chatId}/messages`, { clientId, text: `message ${i}` }, sender.token));
  }
  await Promise.all(answers);
  const deadline = Date.now() + 30_000;
  while (pending.size > 0 && Date.now() < deadline) await sleep(10);
  const cpuMsPerMessage = ((await server.cpu()).cpuUs - cpu0) / 1000 / PACED;
  const lost = pending.size;
  pending.clear();
  const sorted = [...delivered].sort((a, b) => a - b);
  return { p50: percentile(sorted, 50), p99: percentile(sorted, 99), cpuMsPerMessage, lost };
}

async function main(): Promise<void> {
  execFileSync("npm", ["run", "build", "-w", "server"], { cwd: join(SERVER_DIR, ".."), stdio: "inherit" });
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-scale-"));
  const port = await freePort();
  const server = await startServerProcess("server", ["dist/main.js"], benchEnv(port, dataDir), port, true);
  const clients = startClients();
  const steps: Step[] = [];
  try {
    console.log(`Load average at the start: ${loadAverage()} (2 cores); ${PROCESSES} client processes`);
    const base = await server.memory();
    let members: Member[] = [];
    let previous = { clients: 0, heap: base.heapUsed, rss: base.rss };
    for (const target of STEPS) {
      const t = performance.now();
      const added = await registerMembers(server.origin, target - members.length, GROUP_SIZE, members.length);
      console.log(`  ${target}: ${added.length} users registered in ${((performance.now() - t) / 1000).toFixed(0)} s`);
      const t0 = performance.now();
      const connected = await connectAll(clients, server.origin, added);
      const connectSec = (performance.now() - t0) / 1000;
      members = [...members, ...added];
      await sleep(10_000);
      const a = await server.cpu();
      const tIdle = performance.now();
      await sleep(IDLE_SEC * 1000);
      const b = await server.cpu();
      const idleMsPerSec = (b.cpuUs - a.cpuUs) / (performance.now() - tIdle);
      const memory = await server.memory();
      const load = loadAverage();
      const run = await paced(server, members);
      const step: Step = {
        clients: target,
        load,
        connectSec,
        connectP50: percentile(connected.ms, 50),
        connectP99: percentile(connected.ms, 99),
        failed: connected.failed,
        heap: memory.heapUsed,
        rss: memory.rss,
        heapPerConnection: (memory.heapUsed - previous.heap) / (target - previous.clients),
        rssPerConnection: (memory.rss - previous.rss) / (target - previous.clients),
        idleMsPerSec,
        timers: b.resources.Timeout ?? 0,
        ...run,
      };
      steps.push(step);
      previous = { clients: target, heap: memory.heapUsed, rss: memory.rss };
      console.log(`  ${target}: done (${JSON.stringify(step)})`);
    }
  } finally {
    for (const child of clients) child.send({ close: true } satisfies ToClients);
    await server.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
  const kb = (b: number) => `${(b / 1024).toFixed(1)} KB`;
  const rows: [string, (s: Step) => string][] = [
    ["load average (1, 5, 15 min)", (s) => s.load],
    [`connect: wall time for the step's new clients`, (s) => `${s.connectSec.toFixed(1)} s`],
    ["connect: one client p50 / p99", (s) => `${s.connectP50.toFixed(1)} / ${s.connectP99.toFixed(1)} ms`],
    ["connect: refused", (s) => String(s.failed)],
    ["heap after a collection / resident", (s) => `${(s.heap / 1048576).toFixed(0)} / ${(s.rss / 1048576).toFixed(0)} MB`],
    ["heap per added connection", (s) => kb(s.heapPerConnection)],
    ["resident per added connection", (s) => kb(s.rssPerConnection)],
    ["idle CPU", (s) => `${s.idleMsPerSec.toFixed(2)} ms/s`],
    ["idle CPU per 1,000 connections", (s) => `${((s.idleMsPerSec * 1000) / s.clients).toFixed(2)} ms/s`],
    ["pending timers", (s) => String(s.timers)],
    [`paced ${RATE}/s: send → every member p50 / p99`, (s) => `${s.p50.toFixed(1)} / ${s.p99.toFixed(1)} ms`],
    [`paced ${RATE}/s: server CPU per message`, (s) => `${s.cpuMsPerMessage.toFixed(3)} ms`],
    ["paced: not delivered to every member", (s) => String(s.lost)],
  ];
  console.log(`\n${"clients".padEnd(48)}${steps.map((s) => String(s.clients).padStart(22)).join("")}`);
  for (const [label, show] of rows) console.log(`${label.padEnd(48)}${steps.map((s) => show(s).padStart(22)).join("")}`);
  console.log(`Load average at the end: ${loadAverage()}`);
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? (error.stack ?? error.message) : error);
  process.exit(1);
});
