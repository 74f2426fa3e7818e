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
import { benchEnv, freePort, json, loadAverage, median, registerMembers, startServerProcess } from "./harness.ts";
import { connect, fmt, run, type RunResult, type Target } from "./delivery.ts";

const PAIRS = Number(process.env.BENCH_PAIRS ?? 5);
const CLIENTS = Number(process.env.BENCH_CLIENTS ?? 200);
const GROUP_SIZE = Number(process.env.BENCH_GROUP_SIZE ?? 10);
const RATE = Number(process.env.BENCH_RATE ?? 100);
const PACED = Number(process.env.BENCH_PACED ?? 800);
const MESSAGES_PER_CLIENT = Number(process.env.BENCH_MESSAGES ?? 5);

interface ProjectTarget extends Target {
  process: ChildProcess;
}

async function startProcess(name: string, args: string[], env: NodeJS.ProcessEnv, port: number): Promise<ProjectTarget> {
  const server = await startServerProcess(name, args, env, port);
  return { name, origin: server.origin, process: server.process, pids: () => [server.process.pid ?? 0], sockets: [] };
}

async function main(): Promise<void> {
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-bench-"));
  const targets: ProjectTarget[] = [];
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
