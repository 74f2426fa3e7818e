// Resource benchmark (not a test): what the server costs while nobody writes, what it keeps in memory,
// and what its data folder holds after a burst of writes. Runs the same workload against two versions,
// one after the other on the same machine, and prints both with the ratio and the load average:
//   - "before": another revision of the server (BENCH_BEFORE_REV, default the one this work started
//     from), unpacked into a temporary folder and started as `node --import tsx src/main.ts`;
//   - "after": this checkout, built and started as `node dist/main.js`;
//   - "bare" (when named in BENCH_SIDES): bench/baseline.ts, a Socket.IO server with nothing else, for the
//     floor of idle CPU and memory that Socket.IO itself sets (no writes, no data folder).
// Per side: 200 clients connected and idle (CPU of the server and of its whole process tree, timers,
// memory after a full collection); 8,200 messages sent by the 200 clients all at once (data folder right
// after, largest log seen, and while idling for a minute); then 2,000 clients (memory per connection, idle
// CPU again).
//
//   npm run bench:resources -w server
// Settings: BENCH_BEFORE_REV (git revision), BENCH_IDLE_SEC (30), BENCH_WRITES (8200), BENCH_SETTLE_SEC (60),
// BENCH_STEPS ("200,2000"), BENCH_SIDES ("before,after"), BENCH_KEEPALIVE_SEC (25; the clients' `ping`),
// BENCH_PROFILE (a folder: after each idle measurement, one more idle window of the same length under the
// CPU profiler, written there as <side>-<clients>.cpuprofile; the printed figures stay unprofiled).
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { io, type Socket } from "socket.io-client";
import {
  benchEnv,
  freePort,
  json,
  loadAverage,
  mb,
  registerMembers,
  SERVER_DIR,
  sleep,
  startServerProcess,
  treeCpuMs,
  rssBytes,
  treeRssBytes,
  type Member,
  type ServerProcess,
} from "./harness.ts";

const BEFORE_REV = process.env.BENCH_BEFORE_REV ?? "99e251d";
const IDLE_SEC = Number(process.env.BENCH_IDLE_SEC ?? 30);
const WRITES = Number(process.env.BENCH_WRITES ?? 8200);
const SETTLE_SEC = Number(process.env.BENCH_SETTLE_SEC ?? 60);
const STEPS = (process.env.BENCH_STEPS ?? "200,2000").split(",").map(Number);
const SIDES = (process.env.BENCH_SIDES ?? "before,after").split(",");
// Like the web client, which asks for a `pong` this often while connected; 0 leaves it out.
const KEEPALIVE_SEC = Number(process.env.BENCH_KEEPALIVE_SEC ?? 25);
const PROFILE_DIR = process.env.BENCH_PROFILE;
const GROUP_SIZE = 10;
const keepAlives: NodeJS.Timeout[] = [];
const REPO = join(SERVER_DIR, "..");

interface Idle {
  clients: number;
  serverMsPerSec: number;
  treeMsPerSec: number;
  timers: number;
  heapUsed: number;
  rss: number;
  treeRss: number;
}

interface Disk {
  afterWrites: number;
  peakLog: number;
  database: number;
  /** [seconds of idling, folder bytes] */
  settling: [number, number][];
  writeSec: number;
}

interface SideResult {
  baseHeap: number;
  baseRss: number;
  idle: Idle[];
  disk: Disk;
}

/** Sizes of the database, its log and the whole folder (uploaded files included). */
function folder(dir: string): { database: number; log: number; total: number } {
  const size = (name: string) => (existsSync(join(dir, name)) ? statSync(join(dir, name)).size : 0);
  let total = 0;
  const walk = (d: string) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(d, entry.name));
      else total += statSync(join(d, entry.name)).size;
    }
  };
  walk(dir);
  return { database: size("ombrix.sqlite"), log: size("ombrix.sqlite-wal"), total };
}

function connectOne(origin: string, m: Member): Promise<Socket> {
  return new Promise<Socket>((resolve, reject) => {
    const socket = io(origin, { auth: { token: m.token }, transports: ["websocket"], reconnection: false, forceNew: true });
    socket.once("ready", () => {
      // Spread over the interval, as clients that connected at different times would be.
      if (KEEPALIVE_SEC > 0)
        keepAlives.push(setTimeout(() => keepAlives.push(setInterval(() => socket.emit("ping"), KEEPALIVE_SEC * 1000)), Math.random() * KEEPALIVE_SEC * 1000));
      resolve(socket);
    });
    socket.once("connect_error", reject);
  });
}

/** 50 handshakes at a time: thousands at once overflow the listen queue, and some are refused. */
async function connect(origin: string, members: Member[]): Promise<Socket[]> {
  const sockets: Socket[] = [];
  for (let i = 0; i < members.length; i += 50) sockets.push(...(await Promise.all(members.slice(i, i + 50).map((m) => connectOne(origin, m)))));
  return sockets;
}

async function idle(server: ServerProcess, side: string, clients: number): Promise<Idle> {
  const pid = server.process.pid ?? 0;
  // What the connecting and registering left behind (collections, compilation) settles first.
  await sleep(10_000);
  const a = await server.cpu();
  const treeA = treeCpuMs(pid);
  const t0 = performance.now();
  await sleep(IDLE_SEC * 1000);
  const b = await server.cpu();
  const seconds = (performance.now() - t0) / 1000;
  const treeMsPerSec = (treeCpuMs(pid) - treeA) / seconds;
  // After a full collection, so that the heap is what is kept, not what waits to be collected.
  const memory = await server.memory();
  if (PROFILE_DIR) {
    const profile = await server.profile();
    await sleep(IDLE_SEC * 1000);
    await profile.stop(join(PROFILE_DIR, `${side}-${clients}.cpuprofile`));
  }
  return {
    clients,
    serverMsPerSec: (b.cpuUs - a.cpuUs) / 1000 / seconds,
    treeMsPerSec,
    timers: b.resources.Timeout ?? 0,
    heapUsed: memory.heapUsed,
    rss: rssBytes(pid),
    treeRss: treeRssBytes(pid),
  };
}

async function writeBurst(server: ServerProcess, members: Member[], dataDir: string): Promise<Disk> {
  let peakLog = 0;
  const watch = setInterval(() => (peakLog = Math.max(peakLog, folder(dataDir).log)), 100);
  const perSender = Math.ceil(WRITES / members.length);
  const t0 = performance.now();
  let sent = 0;
  await Promise.all(
    members.map(async (m, k) => {
      for (let n = 0; n < perSender && k * perSender + n < WRITES; n++) {
        await json(server.origin, `/api/chats/${m.chatId}/messages`, { clientId: `write-${k}-${n}`, text: `message ${n} from ${m.name}` }, m.token);
        sent += 1;
      }
    }),
  );
  const writeSec = (performance.now() - t0) / 1000;
  clearInterval(watch);
  const after = folder(dataDir);
  peakLog = Math.max(peakLog, after.log);
  const settling: [number, number][] = [];
  for (const at of [1, 5, 15, 30, 60].filter((s) => s <= SETTLE_SEC)) {
    await sleep((at - (settling.at(-1)?.[0] ?? 0)) * 1000);
    settling.push([at, folder(dataDir).total]);
  }
  if (sent !== WRITES) throw new Error(`sent ${sent} of ${WRITES}`);
  return { afterWrites: after.total, peakLog, database: folder(dataDir).database, settling, writeSec };
}

/** Users of the bare server (bench/baseline.ts): tokens it is told to accept, in groups like the real ones. */
async function bareMembers(origin: string, from: number, to: number): Promise<Member[]> {
  const members = Array.from({ length: to - from }, (_, k) => {
    const i = from + k;
    return { id: `user-${i}`, name: `Bench ${i}`, token: `bare-${i}`, chatId: `chat-${Math.floor(i / GROUP_SIZE)}`, groupSize: GROUP_SIZE };
  });
  await json(origin, "/bench/setup", members.map((m) => ({ token: m.token, userId: m.id, name: m.name, chatIds: [m.chatId] })));
  return members;
}

/** The other revision's server and protocol folders, unpacked beside this checkout's packages. */
function unpackBefore(): string {
  const dir = mkdtempSync(join(tmpdir(), "ombrix-before-"));
  execFileSync("sh", ["-c", `git -C "${REPO}" archive ${BEFORE_REV} server protocol package.json | tar -x -C "${dir}"`]);
  symlinkSync(join(REPO, "node_modules"), join(dir, "node_modules"));
  return dir;
}

async function runSide(side: string): Promise<SideResult> {
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-bench-"));
  const port = await freePort();
  const before = side === "before" ? unpackBefore() : null;
  const bare = side === "bare";
  const server = before
    ? await startServerProcess(side, ["--import", "tsx", "src/main.ts"], benchEnv(port, dataDir), port, true, join(before, "server"))
    : bare
      ? await startServerProcess(side, ["--import", "tsx", "bench/baseline.ts", String(port)], {}, port, true)
      : await startServerProcess(side, ["dist/main.js"], benchEnv(port, dataDir), port, true);
  const sockets: Socket[] = [];
  try {
    const base = await server.memory();
    const result: SideResult = { baseHeap: base.heapUsed, baseRss: base.rss, idle: [], disk: { afterWrites: 0, peakLog: 0, database: 0, settling: [], writeSec: 0 } };
    let members: Member[] = [];
    for (const [i, clients] of STEPS.entries()) {
      const added = bare ? await bareMembers(server.origin, members.length, clients) : await registerMembers(server.origin, clients - members.length, GROUP_SIZE, members.length);
      sockets.push(...(await connect(server.origin, added)));
      members = [...members, ...added];
      result.idle.push(await idle(server, side, clients));
      console.log(`  ${side}: ${clients} clients idle`);
      // The bare server stores nothing: it has no data folder to measure.
      if (i === 0 && !bare) {
        result.disk = await writeBurst(server, members, dataDir);
        console.log(`  ${side}: ${WRITES} messages written, folder settled`);
      }
    }
    return result;
  } finally {
    for (const timer of keepAlives.splice(0)) clearInterval(timer);
    for (const socket of sockets) socket.close();
    await server.stop();
    rmSync(dataDir, { recursive: true, force: true });
    if (before) rmSync(before, { recursive: true, force: true });
  }
}

async function main(): Promise<void> {
  if (SIDES.includes("after")) execFileSync("npm", ["run", "build", "-w", "server"], { cwd: REPO, stdio: "inherit" });
  console.log(`Load average at the start: ${loadAverage()}`);
  const results = new Map<string, SideResult>();
  for (const side of SIDES) results.set(side, await runSide(side));
  console.log(`\nLoad average at the end: ${loadAverage()} (2 cores)`);
  // The ratio is always after / before, whatever other sides are shown.
  const [iBefore, iAfter] = [SIDES.indexOf("before"), SIDES.indexOf("after")];
  const header = `${"".padEnd(44)}${SIDES.map((s) => s.padStart(14)).join("")}${iBefore >= 0 && iAfter >= 0 ? "  after/before" : ""}`;
  const row = (label: string, pick: (r: SideResult) => number, show: (v: number) => string) => {
    const values = SIDES.map((s) => pick(results.get(s) as SideResult));
    const [b, a] = [values[iBefore], values[iAfter]];
    const ratio = b && a !== undefined ? `   ${(a / b).toFixed(2)}×` : "";
    console.log(`${label.padEnd(44)}${values.map((v) => show(v).padStart(14)).join("")}${ratio}`);
  };
  const ms = (v: number) => `${v.toFixed(2)} ms/s`;
  const kb = (v: number) => `${(v / 1024).toFixed(1)} KB`;
  console.log(`\n${header}`);
  row("heap after start, no clients", (r) => r.baseHeap, mb);
  STEPS.forEach((clients, i) => {
    const at = (r: SideResult) => r.idle[i] as Idle;
    row(`${clients} idle clients: server CPU`, (r) => at(r).serverMsPerSec, ms);
    row(`${clients} idle clients: process tree CPU`, (r) => at(r).treeMsPerSec, ms);
    row(`${clients} idle clients: pending timers`, (r) => at(r).timers, String);
    row(`${clients} idle clients: heap used`, (r) => at(r).heapUsed, mb);
    row(`${clients} idle clients: server RSS`, (r) => at(r).rss, mb);
    row(`${clients} idle clients: process tree RSS`, (r) => at(r).treeRss, mb);
  });
  if (STEPS.length > 1) {
    const [first, last] = [STEPS[0] ?? 0, STEPS.at(-1) ?? 0];
    const per = (pick: (i: Idle) => number) => (r: SideResult) => (pick(r.idle.at(-1) as Idle) - pick(r.idle[0] as Idle)) / (last - first);
    row(`heap per connection (${first} → ${last})`, per((i) => i.heapUsed), kb);
    row(`RSS per connection (${first} → ${last})`, per((i) => i.rss), kb);
  }
  row(`${WRITES} messages: seconds to write`, (r) => r.disk.writeSec, (v) => `${v.toFixed(1)} s`);
  row("largest write-ahead log seen", (r) => r.disk.peakLog, mb);
  row("data folder right after the writes", (r) => r.disk.afterWrites, mb);
  for (const [k, [at]] of (results.get(SIDES[0] ?? "")?.disk.settling ?? []).entries())
    row(`data folder after ${at} s idle`, (r) => r.disk.settling[k]?.[1] ?? NaN, mb);
  row("of which the database itself", (r) => r.disk.database, mb);
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? (error.stack ?? error.message) : error);
  process.exit(1);
});
