// Delivery benchmark (not a test). Starts the real server and a bare Socket.IO 4 server (bench/baseline.ts)
// as separate processes on loopback, gives each the same 200 realtime clients in the same groups, and runs
// the same load against them in alternating order (A B, B A, …) so that outside load hits both alike:
//   - paced: messages leave on a clock (not when the previous one returns); send → every member p50/p99
//     and the server process's CPU time per message (from /proc/<pid>/stat);
//   - saturated: every client sends its messages one after another, all at once; messages/s fully delivered.
// Prints each run, the medians of both sides and the ratios project / baseline against the goals.
//
//   npm run bench -w server
// Settings: BENCH_PAIRS (5), BENCH_CLIENTS (200), BENCH_GROUP_SIZE (10), BENCH_RATE messages/s (100) and
// BENCH_PACED messages (800) in the paced run, BENCH_MESSAGES per client (5) in the saturated run,
// BENCH_NODE_ARGS extra node options for the project server (e.g. "--cpu-prof --cpu-prof-dir=/tmp/prof"),
// BENCH_ENTRY the project server's entry file (src/main.ts; another checkout's, to compare versions).
import { type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { io, type Socket } from "socket.io-client";
import { benchEnv, cpuMs, freePort, json, loadAverage, median, percentile, registerMembers, sleep, startServerProcess, type Member } from "./harness.ts";

const PAIRS = Number(process.env.BENCH_PAIRS ?? 5);
const CLIENTS = Number(process.env.BENCH_CLIENTS ?? 200);
const GROUP_SIZE = Number(process.env.BENCH_GROUP_SIZE ?? 10);
const RATE = Number(process.env.BENCH_RATE ?? 100);
const PACED = Number(process.env.BENCH_PACED ?? 800);
const MESSAGES_PER_CLIENT = Number(process.env.BENCH_MESSAGES ?? 5);

interface Target {
  name: string;
  origin: string;
  process: ChildProcess;
  sockets: Socket[];
}

interface RunResult {
  p50: number;
  p99: number;
  cpuMsPerMessage: number;
  throughput: number;
  lost: number;
}

async function startProcess(name: string, args: string[], env: NodeJS.ProcessEnv, port: number): Promise<Target> {
  const server = await startServerProcess(name, args, env, port);
  return { name, origin: server.origin, process: server.process, sockets: [] };
}

// clientId → send time, member deliveries still missing, and where to record the full-delivery time.
const pending = new Map<string, { sentAt: number; missing: number; arrived: number[] }>();

function connect(target: Target, tokens: string[]): Promise<void> {
  return Promise.all(
    tokens.map(
      (token) =>
        new Promise<void>((resolve, reject) => {
          const socket = io(target.origin, { auth: { token }, transports: ["websocket"], reconnection: false, forceNew: true });
          socket.on("message:new", (event: { message: { clientId: string } }) => {
            const entry = pending.get(event.message.clientId);
            if (!entry) return;
            entry.missing -= 1;
            if (entry.missing === 0) {
              entry.arrived.push(performance.now() - entry.sentAt);
              pending.delete(event.message.clientId);
            }
          });
          socket.once("ready", () => resolve());
          socket.once("connect_error", reject);
          target.sockets.push(socket);
        }),
    ),
  ).then(() => undefined);
}

let sequence = 0;

async function sendOne(target: Target, sender: Member, token: string, arrived: number[]): Promise<void> {
  const clientId = `bench-${(sequence += 1)}`;
  pending.set(clientId, { sentAt: performance.now(), missing: sender.groupSize, arrived });
  await json(target.origin, `/api/chats/${sender.chatId}/messages`, { clientId, text: `message ${sequence} from ${sender.name}` }, token);
}

async function waitDelivered(): Promise<number> {
  const deadline = Date.now() + 30_000;
  while (pending.size > 0 && Date.now() < deadline) await sleep(5);
  const lost = pending.size;
  pending.clear();
  return lost;
}

async function run(target: Target, members: Member[], tokens: string[], paced: number): Promise<RunResult> {
  const pid = target.process.pid ?? 0;
  // Paced: below saturation, so the figures are the cost of one message, not queueing.
  const latencies: number[] = [];
  const answers: Promise<void>[] = [];
  const cpu0 = cpuMs(pid);
  const t0 = performance.now();
  for (let i = 0; i < paced; i++) {
    const wait = t0 + (i * 1000) / RATE - performance.now();
    if (wait > 1) await sleep(wait);
    const k = (i * 7) % members.length;
    const sender = members[k];
    if (sender) answers.push(sendOne(target, sender, tokens[k] ?? "", latencies));
  }
  await Promise.all(answers);
  let lost = await waitDelivered();
  const cpuMsPerMessage = (cpuMs(pid) - cpu0) / paced;
  latencies.sort((a, b) => a - b);

  // Saturated: every client sends its messages one after another, all at once.
  const started = performance.now();
  await Promise.all(
    members.map(async (sender, k) => {
      for (let n = 0; n < MESSAGES_PER_CLIENT; n++) await sendOne(target, sender, tokens[k] ?? "", []);
    }),
  );
  lost += await waitDelivered();
  const throughput = (members.length * MESSAGES_PER_CLIENT) / ((performance.now() - started) / 1000);
  return { p50: percentile(latencies, 50), p99: percentile(latencies, 99), cpuMsPerMessage, throughput, lost };
}

const fmt = (r: RunResult) =>
  `p50 ${r.p50.toFixed(2)} ms  p99 ${r.p99.toFixed(2)} ms  CPU ${r.cpuMsPerMessage.toFixed(3)} ms/msg  ${r.throughput.toFixed(0)} msg/s` +
  (r.lost > 0 ? `  (${r.lost} not delivered to every member)` : "");

async function main(): Promise<void> {
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-bench-"));
  const targets: Target[] = [];
  try {
    const projectPort = await freePort();
    const project = await startProcess(
      "project",
      [...(process.env.BENCH_NODE_ARGS?.split(" ").filter(Boolean) ?? []), "--import", "tsx", process.env.BENCH_ENTRY ?? "src/main.ts"],
      // The limits still count every send; they only must not refuse the benchmark's volume.
      benchEnv(projectPort, dataDir),
      projectPort,
    );
    targets.push(project);
    const baselinePort = await freePort();
    const baseline = await startProcess("baseline", ["--import", "tsx", "bench/baseline.ts", String(baselinePort)], {}, baselinePort);
    targets.push(baseline);

    process.stdout.write(`Registering ${CLIENTS} users in groups of ${GROUP_SIZE} and connecting both servers' clients… `);
    const members = await registerMembers(project.origin, CLIENTS, GROUP_SIZE);
    const baselineTokens = members.map((_, i) => `baseline-${i}`);
    await json(
      baseline.origin,
      "/bench/setup",
      members.map((m, i) => ({ token: baselineTokens[i], userId: m.id, name: m.name, chatIds: [m.chatId] })),
    );
    const tokensOf = new Map<Target, string[]>([
      [project, members.map((m) => m.token)],
      [baseline, baselineTokens],
    ]);
    await connect(project, tokensOf.get(project) ?? []);
    await connect(baseline, baselineTokens);
    console.log("done.");

    // Warm-up, not counted: the first thousands of messages pay for compilation in both processes.
    for (const target of targets) await run(target, members, tokensOf.get(target) ?? [], PACED);

    console.log(
      `${PAIRS} alternating pairs: paced ${PACED} messages at ${RATE}/s, then saturated ${CLIENTS} senders × ${MESSAGES_PER_CLIENT}; ` +
        `load average ${loadAverage()}`,
    );
    const results = new Map<Target, RunResult[]>(targets.map((t) => [t, []]));
    const loadStart = loadAverage().split(" ")[0];
    for (let pair = 0; pair < PAIRS; pair++) {
      const order = pair % 2 === 0 ? [project, baseline] : [baseline, project];
      for (const target of order) {
        const result = await run(target, members, tokensOf.get(target) ?? [], PACED);
        results.get(target)?.push(result);
        console.log(`  pair ${pair + 1} ${target.name.padEnd(8)} ${fmt(result)}`);
      }
    }

    const summary = (t: Target) => {
      const runs = results.get(t) ?? [];
      return {
        p50: median(runs.map((r) => r.p50)),
        p99: median(runs.map((r) => r.p99)),
        cpuMsPerMessage: median(runs.map((r) => r.cpuMsPerMessage)),
        throughput: median(runs.map((r) => r.throughput)),
        lost: runs.reduce((n, r) => n + r.lost, 0),
      };
    };
    const p = summary(project);
    const b = summary(baseline);
    const ratioRange = (pick: (r: RunResult) => number) => {
      const ratios = (results.get(project) ?? []).map((r, i) => pick(r) / pick((results.get(baseline) ?? [])[i] ?? r)).sort((x, y) => x - y);
      return `${(ratios[0] ?? NaN).toFixed(2)}–${(ratios.at(-1) ?? NaN).toFixed(2)}`;
    };
    console.log(`Medians of ${PAIRS} runs each (1-minute load average ${loadStart} at the start, ${loadAverage().split(" ")[0]} at the end):`);
    console.log(`  project   ${fmt(p)}`);
    console.log(`  baseline  ${fmt(b)}`);
    const line = (label: string, ratio: number, goal: string, ok: boolean, range: string) =>
      console.log(`  ${label.padEnd(28)} ${ratio.toFixed(2)}×  (goal ${goal}: ${ok ? "met" : "NOT met"}; per pair ${range})`);
    console.log("Project / baseline:");
    line("send → every member p50", p.p50 / b.p50, "≤ 1.15", p.p50 / b.p50 <= 1.15, ratioRange((r) => r.p50));
    line("send → every member p99", p.p99 / b.p99, "≤ 1.30", p.p99 / b.p99 <= 1.3, ratioRange((r) => r.p99));
    line("server CPU per message", p.cpuMsPerMessage / b.cpuMsPerMessage, "≤ 1.40", p.cpuMsPerMessage / b.cpuMsPerMessage <= 1.4, ratioRange((r) => r.cpuMsPerMessage));
    line("saturated throughput", p.throughput / b.throughput, "≥ 0.95", p.throughput / b.throughput >= 0.95, ratioRange((r) => r.throughput));
  } finally {
    for (const target of targets) {
      for (const socket of target.sockets) socket.close();
      target.process.kill("SIGTERM");
    }
    await Promise.all(targets.map((t) => (t.process.exitCode === null ? new Promise((r) => t.process.once("exit", r)) : undefined)));
    rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
