// What the benchmarks share: server processes on loopback, registered users in groups, CPU and memory
// read from /proc and from the server itself (bench/probe.mjs), percentiles, the load average.
import { spawn, type ChildProcess } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { fileURLToPath } from "node:url";

export const SERVER_DIR = fileURLToPath(new URL("..", import.meta.url));
const PROBE = fileURLToPath(new URL("./probe.mjs", import.meta.url));
// /proc times are in clock ticks; Linux on every architecture we run on reports 100 per second to user space.
const TICKS_PER_SEC = 100;

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export const freePort = () =>
  new Promise<number>((resolve) => {
    const probe = createServer().listen(0, "127.0.0.1", () => {
      const address = probe.address();
      probe.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });

export async function json<T>(origin: string, path: string, body?: unknown, token?: string): Promise<T> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["content-type"] = "application/json";
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(`${origin}${path}`, { method: body === undefined ? "GET" : "POST", headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const parsed = (await res.json()) as T;
  if (!res.ok) throw new Error(`${path}: ${res.status} ${JSON.stringify(parsed)}`);
  return parsed;
}

export function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? NaN;
}

export const median = (values: number[]) => percentile([...values].sort((a, b) => a - b), 50);

export const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

function statFields(pid: number): string[] {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // The command name may hold spaces; the fields after its closing parenthesis are fixed.
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

/** User plus system CPU time of a process (all its threads, ended ones included), in milliseconds. */
export function cpuMs(pid: number): number {
  const fields = statFields(pid);
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS_PER_SEC;
}

/** The process and all its descendants. */
export function processTree(pid: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(statFields(Number(entry))[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // Ended while listing.
    }
  }
  const tree: number[] = [];
  const visit = (p: number) => {
    tree.push(p);
    for (const child of children.get(p) ?? []) visit(child);
  };
  visit(pid);
  return tree;
}

/** Resident memory of one process in bytes. */
export function rssBytes(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m);
  return Number(line?.[1] ?? 0) * 1024;
}

export const treeRssBytes = (pid: number) => processTree(pid).reduce((sum, p) => sum + rssBytes(p), 0);
export const treeCpuMs = (pid: number) => processTree(pid).reduce((sum, p) => sum + cpuMs(p), 0);

export const mb = (bytes: number) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;

export interface CpuSample {
  /** The server's own CPU time (all its threads) in microseconds. */
  cpuUs: number;
  /** Active handles and requests by kind (Timeout, TCPSocketWrap, …). */
  resources: Record<string, number>;
}

export interface ServerProcess {
  name: string;
  origin: string;
  process: ChildProcess;
  /** CPU time and active resources, from inside the process. */
  cpu(): Promise<CpuSample>;
  /** Starts a CPU profile inside the process; `stop` writes it to a file. */
  profile(): Promise<{ stop(file: string): Promise<void> }>;
  /** Memory after a full collection, from inside the process. */
  memory(): Promise<NodeJS.MemoryUsage>;
  stop(): Promise<void>;
}

/** Runs "$0 $@" with as many open files as the hard limit allows; exec keeps the pid and the IPC channel. */
export const RAISED_FILE_LIMIT = 'ulimit -n "$(ulimit -Hn)" 2>/dev/null; exec "$0" "$@"';

function ask<T>(child: ChildProcess, request: string): Promise<T> {
  return new Promise<T>((resolve) => {
    child.once("message", (m) => resolve(m as T));
    child.send(request);
  });
}

/**
 * Starts `node <args>` in the server folder (with the file limit raised to the hard limit, for thousands of
 * sockets) and waits for /api/health. With `probe` the process loads bench/probe.mjs and can be sampled.
 */
export async function startServerProcess(
  name: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  port: number,
  probe = false,
  cwd = SERVER_DIR,
): Promise<ServerProcess> {
  const nodeArgs = probe ? ["--expose-gc", "--import", PROBE, ...args] : args;
  const child = spawn("sh", ["-c", RAISED_FILE_LIMIT, process.execPath, ...nodeArgs], {
    cwd,
    env: { ...process.env, ...env },
    stdio: probe ? ["ignore", "ignore", "inherit", "ipc"] : ["ignore", "ignore", "inherit"],
  });
  const origin = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${origin}/api/health`)).ok) break;
    } catch {
      if (i > 300 || child.exitCode !== null) throw new Error(`${name} did not start`);
    }
    await sleep(100);
  }
  return {
    name,
    origin,
    process: child,
    cpu: () =>
      ask<{ cpu: { user: number; system: number }; resources: Record<string, number> }>(child, "cpu").then((m) => ({
        cpuUs: m.cpu.user + m.cpu.system,
        resources: m.resources,
      })),
    memory: () => ask<{ memory: NodeJS.MemoryUsage }>(child, "memory").then((m) => m.memory),
    profile: async () => {
      await ask(child, "profile");
      return { stop: (file: string) => ask(child, `profile:${file}`).then(() => undefined) };
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/** Settings for a server under benchmark: cheap password hashes, limits that do not refuse the volume. */
export const benchEnv = (port: number, dataDir: string): NodeJS.ProcessEnv => ({
  NODE_ENV: "development",
  OMBRIX_PORT: String(port),
  OMBRIX_DATA_DIR: dataDir,
  OMBRIX_ARGON2_MEMORY_KIB: "64",
  OMBRIX_ARGON2_TIME_COST: "1",
  OMBRIX_RATE_MESSAGES: "1000000/60",
  OMBRIX_RATE_GROUPS: "1000000/60",
  // Long runs outlive the default quarter of an hour.
  OMBRIX_ACCESS_TOKEN_TTL: "86400",
});

export interface Member {
  id: string;
  name: string;
  token: string;
  chatId: string;
  groupSize: number;
}

async function inBatches<T, R>(items: T[], width: number, fn: (item: T) => Promise<R>): Promise<R[]> {
  const out: R[] = [];
  for (let i = 0; i < items.length; i += width) out.push(...(await Promise.all(items.slice(i, i + width).map(fn))));
  return out;
}

/**
 * Registers `count` users (numbered from `from`) and puts every `groupSize` of them in one group, the first
 * of each group creating it.
 */
export async function registerMembers(origin: string, count: number, groupSize: number, from = 0): Promise<Member[]> {
  const numbers = Array.from({ length: count }, (_, i) => from + i);
  const users = await inBatches(numbers, 16, async (i) => {
    const email = `bench${i}@example.test`;
    const name = `Bench ${i}`;
    await json(origin, "/api/auth/register", { email, username: `bench_${i}`, displayName: name, password: "bench password 1" });
    const outbox = await json<{ mails: { code: string | null }[] }>(origin, `/api/dev/outbox?to=${email}`);
    const auth = await json<{ accessToken: string; user: { id: string } }>(origin, "/api/auth/register/confirm", {
      email,
      code: outbox.mails.at(-1)?.code,
      platform: "windows",
    });
    return { id: auth.user.id, name, token: auth.accessToken };
  });
  const groups: (typeof users)[] = [];
  for (let g = 0; g * groupSize < users.length; g++) groups.push(users.slice(g * groupSize, (g + 1) * groupSize));
  const members = await inBatches(groups, 8, async (group) => {
    const [head, ...rest] = group;
    if (!head) return [];
    const chat = await json<{ id: string }>(origin, "/api/chats/group", { title: `Bench ${head.name}`, memberIds: rest.map((m) => m.id) }, head.token);
    return group.map((user) => ({ ...user, chatId: chat.id, groupSize: group.length }));
  });
  return members.flat();
}
