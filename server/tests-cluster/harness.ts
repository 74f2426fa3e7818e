// A whole cluster on loopback, from real processes: PostgreSQL (scripts/lib.sh), Redis, server instances
// built into dist/, and HAProxy in front with cookie stickiness and health checks.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { TestServer } from "../tests/helpers.ts";

const SERVER_DIR = resolve(fileURLToPath(new URL("..", import.meta.url)));
const ROOT = resolve(SERVER_DIR, "..");

export async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((done) => probe.listen(0, "127.0.0.1", done));
  const { port } = probe.address() as { port: number };
  await new Promise((done) => probe.close(done));
  return port;
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function until<T>(what: string | (() => string), probe: () => T | Promise<T>, timeoutMs = 60_000): Promise<NonNullable<T>> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await Promise.resolve(probe()).catch(() => undefined);
    if (value) return value as NonNullable<T>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === "string" ? what : what()}`);
    await wait(100);
  }
}

/** A long-running child with its output kept for failure messages. */
class Proc {
  child!: ChildProcess;
  output = "";
  exited!: Promise<number | null>;
  constructor(private readonly command: string[], private readonly env: NodeJS.ProcessEnv = {}) {
    this.start();
  }
  start(): void {
    this.child = spawn(this.command[0]!, this.command.slice(1), { cwd: SERVER_DIR, env: { ...process.env, ...this.env }, stdio: ["ignore", "pipe", "pipe"] });
    this.child.stdout!.on("data", (c: Buffer) => (this.output += c.toString()));
    this.child.stderr!.on("data", (c: Buffer) => (this.output += c.toString()));
    const child = this.child;
    this.exited = new Promise((done) => child.once("exit", (code) => done(code)));
  }
  async stop(signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    this.child.kill(signal);
    await this.exited;
  }
}

/** Runs a function of scripts/lib.sh; returns its standard output. */
function libSh(call: string): string {
  const done = spawnSync("bash", ["-c", `source "${ROOT}/scripts/lib.sh"; ${call}`], { encoding: "utf8" });
  if (done.status !== 0) throw new Error(`${call} failed: ${done.stderr}`);
  return done.stdout.trim();
}

export interface Instance extends TestServer {
  name: string;
  port: number;
  proc: Proc;
  /** Started again after a stop or a kill, with the same settings. */
  restart(): Promise<void>;
}

export interface Cluster {
  instances: Instance[];
  /** HAProxy's address: what users open. */
  front: TestServer;
  databaseUrl: string;
  redis: { stop(): Promise<void>; start(): Promise<void> };
  database: { stop(): void; start(): void };
  /** PostgreSQL's postmaster, Redis and HAProxy, for measuring what the cluster costs around the instances. */
  supportPids(): number[];
  close(): Promise<void>;
}

export async function startCluster(count = 3, env: NodeJS.ProcessEnv = {}): Promise<Cluster> {
  const work = mkdtempSync(join(tmpdir(), "ombrix-cluster-"));
  // PostgreSQL runs as its own unprivileged user, which must reach its folder inside.
  chmodSync(work, 0o755);
  const stops: Array<() => Promise<void> | void> = [];
  const close = async () => {
    for (const stop of stops.splice(0).reverse()) await Promise.resolve(stop()).catch(() => {});
    rmSync(work, { recursive: true, force: true });
  };
  try {
    const pgDir = join(work, "pg");
    mkdirSync(pgDir);
    const databaseUrl = libSh(`start_postgres "${pgDir}"`);
    stops.push(() => void libSh(`stop_postgres "${pgDir}"`));

    const redisPort = await freePort();
    const redisDir = join(work, "redis");
    mkdirSync(redisDir);
    // No persistence: a restart loses everything, the harshest case for the instances.
    const redis = new Proc(["redis-server", "--port", String(redisPort), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no", "--dir", redisDir]);
    stops.push(() => redis.stop());
    const redisUp = () => until("Redis", () => spawnSync("redis-cli", ["-p", String(redisPort), "ping"], { encoding: "utf8" }).stdout.includes("PONG"));
    await redisUp();

    // One folder shared by every instance: the uploaded files (a shared mount in production).
    const dataDir = join(work, "data");
    mkdirSync(dataDir);
    const ports = await Promise.all(Array.from({ length: count }, () => freePort()));
    const instances: Instance[] = ports.map((port, i) => {
      const name = String.fromCharCode(97 + i);
      const proc = new Proc([process.execPath, "dist/main.js"], {
        NODE_ENV: "development",
        OMBRIX_ARGON2_MEMORY_KIB: "64",
        OMBRIX_ARGON2_TIME_COST: "1",
        OMBRIX_PORT: String(port),
        OMBRIX_DATA_DIR: dataDir,
        OMBRIX_DATABASE_URL: databaseUrl,
        OMBRIX_REDIS_URL: `redis://127.0.0.1:${redisPort}`,
        OMBRIX_INSTANCE_NAME: name,
        OMBRIX_WEB_DIR: join(work, "no-web"),
        ...env,
      });
      const origin = `http://127.0.0.1:${port}`;
      const instance: Instance = {
        name,
        port,
        proc,
        origin,
        base: `${origin}/api`,
        async restart() {
          proc.start();
          await healthy(instance);
        },
      } as Instance;
      stops.push(() => proc.stop());
      return instance;
    });
    await Promise.all(instances.map(healthy));

    const frontPort = await freePort();
    const config = join(work, "haproxy.cfg");
    writeFileSync(config, `${libSh(`haproxy_config ${frontPort} ${instances.map((i) => `${i.name}:${i.port}`).join(" ")}`)}\n`);
    const haproxy = new Proc(["haproxy", "-db", "-f", config]);
    stops.push(() => haproxy.stop());
    const front = { origin: `http://127.0.0.1:${frontPort}`, base: `http://127.0.0.1:${frontPort}/api` } as TestServer;
    await until(() => `HAProxy:\n${haproxy.output}`, async () => (await fetch(`${front.base}/health`)).ok);

    return {
      instances,
      front,
      databaseUrl,
      redis: {
        stop: () => redis.stop(),
        async start() {
          redis.start();
          await redisUp();
        },
      },
      database: {
        stop: () => void libSh(`stop_postgres "${pgDir}"`),
        start: () => void libSh(`start_postgres "${pgDir}" >/dev/null`),
      },
      supportPids: () => {
        const postmaster = Number(readFileSync(join(pgDir, "data", "postmaster.pid"), "utf8").split("\n")[0]);
        return [postmaster, redis.child.pid ?? 0, haproxy.child.pid ?? 0];
      },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}

async function healthy(instance: Instance): Promise<void> {
  await until(() => `instance ${instance.name}:\n${instance.proc.output}`, async () => {
    const health = (await (await fetch(`${instance.base}/health`)).json()) as { database: boolean; broker: boolean };
    return health.database && health.broker;
  });
}
