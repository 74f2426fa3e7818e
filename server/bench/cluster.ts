// The cost of the cluster path (a benchmark, not a test): the delivery workload of bench/deliver.ts, the
// same clients, groups and load, on
//   1. SQLite, one instance (today's server);
//   2. PostgreSQL and Redis, one instance;
//   3. PostgreSQL and Redis, three instances behind HAProxy (clients and sends spread by HAProxy).
// Each runs from the built server (server/dist) with its own fresh database. Prints p50 and p99 from send
// to every member, CPU per message of the instances and of everything (PostgreSQL, Redis and HAProxy
// included), and the saturated throughput, with the load average.
//
//   bash scripts/bench-cluster.sh
// Settings: BENCH_RUNS (3) per configuration after a warm-up, and those of bench/deliver.ts (BENCH_CLIENTS,
// BENCH_GROUP_SIZE, BENCH_RATE, BENCH_PACED, BENCH_MESSAGES).
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { benchEnv, cpuMs, freePort, loadAverage, median, processTree, registerMembers, startServerProcess } from "./harness.ts";
import { connect, retried, run, type RunResult, type Target } from "./delivery.ts";
import { startCluster } from "../tests-cluster/harness.ts";

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const CLIENTS = Number(process.env.BENCH_CLIENTS ?? 200);
const GROUP_SIZE = Number(process.env.BENCH_GROUP_SIZE ?? 10);
const PACED = Number(process.env.BENCH_PACED ?? 800);

interface Setup {
  /** Clients connect and messages are sent here. */
  target: Target;
  /** Where users register (the development outbox is per instance). */
  registerAt: string;
  /** Every process of the configuration, for the total CPU. */
  allPids: () => number[];
  stop(): Promise<void>;
}

const treeOf = (pids: number[]) => pids.flatMap((pid) => processTree(pid));

async function sqliteOne(): Promise<Setup> {
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-bench-"));
  const port = await freePort();
  const server = await startServerProcess("sqlite", ["dist/main.js"], benchEnv(port, dataDir), port);
  const pids = () => [server.process.pid ?? 0];
  return {
    target: { name: "SQLite, 1 instance", origin: server.origin, pids, sockets: [] },
    registerAt: server.origin,
    allPids: () => treeOf(pids()),
    async stop() {
      await server.stop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

async function postgres(count: number): Promise<Setup> {
  const { OMBRIX_PORT: _port, OMBRIX_DATA_DIR: _dir, ...settings } = benchEnv(0, "");
  const cluster = await startCluster(count, settings);
  const instancePids = () => cluster.instances.map((i) => i.proc.child.pid ?? 0);
  // One instance is reached directly; three through HAProxy, which spreads the sockets and the sends.
  const origin = count === 1 ? cluster.instances[0]!.origin : cluster.front.origin;
  return {
    target: { name: `PostgreSQL, ${count} instance${count > 1 ? "s, HAProxy" : ""}`, origin, pids: instancePids, sockets: [] },
    registerAt: cluster.instances[0]!.origin,
    allPids: () => treeOf([...instancePids(), ...cluster.supportPids()]),
    stop: () => cluster.close(),
  };
}

interface Figures extends RunResult {
  totalCpuMsPerMessage: number;
}

async function measure(setup: Setup): Promise<Figures[]> {
  const members = await registerMembers(setup.registerAt, CLIENTS, GROUP_SIZE);
  const tokens = members.map((m) => m.token);
  await connect(setup.target, tokens);
  const totalCpu = () => setup.allPids().reduce((sum, pid) => sum + cpuMs(pid), 0);
  // Warm-up, not counted: compilation, connection pools, caches.
  await run(setup.target, members, tokens, PACED);
  const figures: Figures[] = [];
  for (let i = 0; i < RUNS; i++) {
    const before = totalCpu();
    const result = await run(setup.target, members, tokens, PACED);
    // The saturated part counts too: per message of both parts.
    const messages = PACED + members.length * Number(process.env.BENCH_MESSAGES ?? 5);
    figures.push({ ...result, totalCpuMsPerMessage: (totalCpu() - before) / messages });
    console.log(`  run ${i + 1}: ${line(figures.at(-1)!)}${retried.count ? `  (${retried.count} sends repeated, ${retried.failed} given up so far)` : ""}`);
  }
  for (const socket of setup.target.sockets) socket.close();
  return figures;
}

const line = (r: Figures) =>
  `p50 ${r.p50.toFixed(2)} ms  p99 ${r.p99.toFixed(2)} ms  CPU ${r.cpuMsPerMessage.toFixed(3)} ms/msg (instances, paced)  ` +
  `${r.totalCpuMsPerMessage.toFixed(3)} ms/msg (everything, both parts)  ${r.throughput.toFixed(0)} msg/s saturated` +
  (r.lost > 0 ? `  (${r.lost} not delivered to every member)` : "");

async function main(): Promise<void> {
  console.log(`${CLIENTS} clients in groups of ${GROUP_SIZE}; paced ${PACED} messages, then saturated; ${RUNS} runs each after a warm-up`);
  const summaries: Array<[string, Figures]> = [];
  for (const start of [sqliteOne, () => postgres(1), () => postgres(3)]) {
    const setup = await start();
    try {
      console.log(`${setup.target.name} (load average ${loadAverage()})`);
      const runs = await measure(setup);
      const pick = (f: (r: Figures) => number) => median(runs.map(f));
      summaries.push([
        setup.target.name,
        {
          p50: pick((r) => r.p50),
          p99: pick((r) => r.p99),
          cpuMsPerMessage: pick((r) => r.cpuMsPerMessage),
          totalCpuMsPerMessage: pick((r) => r.totalCpuMsPerMessage),
          throughput: pick((r) => r.throughput),
          lost: runs.reduce((n, r) => n + r.lost, 0),
        },
      ]);
    } finally {
      await setup.stop();
    }
  }
  console.log(`Medians (load average at the end ${loadAverage()}):`);
  for (const [name, figures] of summaries) console.log(`  ${name.padEnd(34)} ${line(figures)}`);
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
