// The server under faults: crashes and stalls mid-upload, read-only and damaged databases, stops
// with requests in flight. Some cases run the real server as a separate process, so it can be killed.
import { describe, expect, test } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, openSync, readdirSync, statSync, utimesSync, writeFileSync, writeSync, closeSync, chmodSync } from "node:fs";
import { request } from "node:http";
import { connect as tcpConnect, createServer } from "node:net";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import { buildApp, type App } from "../src/app.ts";
import { loadConfig, type ServerConfig } from "../src/config.ts";
import { sweepOrphanFiles, ORPHAN_AGE_MS } from "../src/files/service.ts";
import { registerUser, sqliteDb, startServer, useCleanup, type TestServer } from "./helpers.ts";

const SERVER_DIR = fileURLToPath(new URL("..", import.meta.url));
const cleanup = useCleanup("fault");

const cheap = { NODE_ENV: "development", OMBRIX_ARGON2_MEMORY_KIB: "64", OMBRIX_ARGON2_TIME_COST: "1" };

/** An app on a data folder that outlives it (the ephemeral server removes its folder on close). */
async function openApp(dataDir: string, overrides: Partial<ServerConfig> = {}): Promise<App> {
  return buildApp({ ...loadConfig(cheap), dataDir, webDir: join(dataDir, "no-web"), port: 0, ...overrides }, { log: () => {} });
}

async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((resolve) => probe.listen(0, "127.0.0.1", resolve));
  const { port } = probe.address() as { port: number };
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

interface ServerProcess {
  child: ChildProcess;
  output: () => string;
  exited: Promise<number | null>;
}

/** `npm start` of the server as its own process; with `readOnly`, its data folder is mounted read-only for it. */
function spawnServer(dataDir: string, port: number, readOnly = false): ServerProcess {
  const node = [process.execPath, "--import", "tsx", "src/main.ts"];
  const env = { ...process.env, ...cheap, OMBRIX_DATA_DIR: dataDir, OMBRIX_PORT: String(port) };
  let command: string[] = node;
  if (readOnly && process.getuid?.() === 0) {
    // Root writes through file permissions, so the folder becomes a read-only mount in a private namespace.
    const script = `mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"`;
    command = ["unshare", "--mount", "sh", "-c", script, "sh", dataDir, ...node];
  } else if (readOnly) {
    for (const name of readdirSync(dataDir)) chmodSync(join(dataDir, name), 0o444);
    chmodSync(dataDir, 0o555);
    cleanup.defer(() => chmodSync(dataDir, 0o755));
  }
  const child = spawn(command[0]!, command.slice(1), { cwd: SERVER_DIR, env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
  cleanup.defer(() => child.kill("SIGKILL"));
  return { child, output: () => output, exited };
}

async function until<T>(what: string, probe: () => T | Promise<T>, timeoutMs = 15_000): Promise<NonNullable<T>> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value as NonNullable<T>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const filesIn = (dataDir: string) => (existsSync(join(dataDir, "files")) ? readdirSync(join(dataDir, "files")) : []);

/** A multipart upload whose head is sent now and whose rest is up to the caller. */
function startUpload(origin: string, token: string) {
  const boundary = "----ombrix-fault";
  const head = `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="big.bin"\r\nContent-Type: application/octet-stream\r\n\r\n`;
  const tail = `\r\n--${boundary}--\r\n`;
  const body = 4 * 1024 * 1024;
  const req = request(`${origin}/api/files`, {
    method: "POST",
    headers: {
      authorization: `Bearer ${token}`,
      "content-type": `multipart/form-data; boundary=${boundary}`,
      "content-length": Buffer.byteLength(head) + body + Buffer.byteLength(tail),
    },
  });
  const status = new Promise<number>((resolve) => {
    req.on("response", (res) => {
      res.resume();
      resolve(res.statusCode ?? 0);
    });
    req.on("error", () => resolve(0));
  });
  req.write(head);
  req.write(Buffer.alloc(body / 2, 7));
  return { status, finish: () => req.end(Buffer.concat([Buffer.alloc(body / 2, 7), Buffer.from(tail)])) };
}

describe("uploads cut off", () => {
  test("a kill -9 mid-upload leaves only a temporary file, which the next start sweeps", async () => {
    const dataDir = cleanup.tempDir();
    const port = await freePort();
    const first = spawnServer(dataDir, port);
    const origin = `http://127.0.0.1:${port}`;
    await until("the server", () => first.output().includes("listening"));
    const server = { origin, base: `${origin}/api` } as TestServer;
    const user = await registerUser(server);
    startUpload(origin, user.token);
    const partial = await until("the partial file", () => filesIn(dataDir).find((name) => name.endsWith(".part")));
    first.child.kill("SIGKILL");
    await first.exited;
    expect(filesIn(dataDir)).toEqual([partial]);

    // A day later (by the file's clock) the next start finds it with no record and removes it.
    const old = new Date(Date.now() - ORPHAN_AGE_MS - 60_000);
    utimesSync(join(dataDir, "files", partial), old, old);
    const second = await openApp(dataDir);
    await second.close();
    expect(filesIn(dataDir)).toEqual([]);
  });

  test("the sweep removes unrecorded and temporary files once old enough, and nothing else", async () => {
    const server = await startServer();
    cleanup.defer(() => server.close());
    const user = await registerUser(server);
    const form = new FormData();
    form.append("file", new Blob(["kept"], { type: "text/plain" }), "kept.txt");
    const uploaded = await fetch(`${server.base}/files`, { method: "POST", headers: { authorization: `Bearer ${user.token}` }, body: form });
    expect(uploaded.status).toBe(201);
    const dir = join(server.dataDir, "files");
    const [recorded] = readdirSync(dir);
    const key = (c: string) => c.repeat(43);
    const cases = [
      { name: key("a"), old: true, stays: false }, // renamed, record never written
      { name: `${key("b")}.part`, old: true, stays: false }, // upload cut off
      { name: `${key("c")}.part`, old: false, stays: true }, // may still be streaming
      { name: key("d"), old: false, stays: true }, // may be about to be recorded
      { name: "notes.txt", old: true, stays: true }, // not ours to remove
      { name: recorded!, old: true, stays: true },
    ];
    const old = new Date(Date.now() - ORPHAN_AGE_MS - 60_000);
    for (const c of cases) {
      if (c.name !== recorded) writeFileSync(join(dir, c.name), "x");
      if (c.old) utimesSync(join(dir, c.name), old, old);
    }
    expect(await sweepOrphanFiles(server.app.ctx)).toBe(2);
    expect(readdirSync(dir).sort()).toEqual(cases.filter((c) => c.stays).map((c) => c.name).sort());
  });

  test("a client that goes silent mid-upload is disconnected and its partial file removed", async () => {
    const server = await startServer({ idleTimeoutMs: 400 });
    cleanup.defer(() => server.close());
    const user = await registerUser(server);
    const socket = tcpConnect(Number(new URL(server.origin).port), "127.0.0.1");
    const closed = new Promise<void>((resolve) => socket.once("close", () => resolve()));
    socket.on("error", () => {});
    const boundary = "xyz";
    socket.write(
      `POST /api/files HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ${user.token}\r\n` +
        `Content-Type: multipart/form-data; boundary=${boundary}\r\nContent-Length: 1000000\r\n\r\n` +
        `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="a.bin"\r\n\r\n${"z".repeat(1000)}`,
    );
    await until("the partial file", () => filesIn(server.dataDir).length > 0, 5_000);
    await Promise.race([closed, new Promise((_, reject) => setTimeout(() => reject(new Error("still connected after 5 s")), 5_000))]);
    await until("the partial file to go", () => filesIn(server.dataDir).length === 0, 5_000);
  });

  test("a stop lets an upload in flight finish within the grace", async () => {
    const dataDir = cleanup.tempDir();
    const app = await openApp(dataDir, { stopGraceMs: 5_000 });
    await app.http.listen({ host: "127.0.0.1", port: 0 });
    const origin = `http://127.0.0.1:${(app.http.server.address() as { port: number }).port}`;
    const user = await registerUser({ origin, base: `${origin}/api` } as TestServer);
    const upload = startUpload(origin, user.token);
    await until("the partial file", () => filesIn(dataDir).length > 0);
    const stopped = app.close();
    await new Promise((r) => setTimeout(r, 200));
    upload.finish();
    expect(await upload.status).toBe(201);
    await stopped;
    expect(filesIn(dataDir).filter((name) => !name.endsWith(".part"))).toHaveLength(1);
  });
});

describe("a database that cannot serve", () => {
  test("a read-only data folder with leftover WAL files refuses to start, naming the file", async () => {
    const source = cleanup.tempDir();
    (await openApp(source)).close();
    // A crash leaves the -wal and -shm files: copy them while another connection holds them open.
    const holder = new Database(join(source, "ombrix.sqlite"));
    holder.prepare("INSERT INTO write_check (id) VALUES (7)").run();
    const dataDir = cleanup.tempDir();
    for (const name of readdirSync(source)) {
      if (statSync(join(source, name)).isFile()) copyFileSync(join(source, name), join(dataDir, name));
    }
    mkdirSync(join(dataDir, "files"));
    holder.close();
    expect(readdirSync(dataDir)).toEqual(expect.arrayContaining(["ombrix.sqlite-wal", "ombrix.sqlite-shm"]));

    const server = spawnServer(dataDir, await freePort(), true);
    expect(await server.exited).toBe(1);
    expect(server.output()).toContain(join(dataDir, "ombrix.sqlite"));
    expect(server.output()).not.toContain("listening");
  });

  test("health reports the database as down when it stops taking writes", async () => {
    const server = await startServer();
    cleanup.defer(() => server.close());
    const health = async () => ((await (await fetch(`${server.base}/health`)).json()) as { database: boolean }).database;
    expect(await health()).toBe(true);
    sqliteDb(server.app).pragma("query_only = ON");
    expect(await health()).toBe(false);
  });

  test("a database with a damaged page refuses to start, naming the file", async () => {
    const dataDir = cleanup.tempDir();
    const app = await openApp(dataDir);
    const insert = sqliteDb(app).prepare("INSERT INTO users (id, email, username, display_name, password_hash, bio, created_at) VALUES (?, ?, ?, ?, 'x', ?, 0)");
    sqliteDb(app).transaction(() => {
      for (let i = 0; i < 400; i += 1) insert.run(`user-${i}`, `u${i}@example.test`, `user${i}`, `User ${i}`, "bio ".repeat(60));
    })();
    const pageSize = sqliteDb(app).pragma("page_size", { simple: true }) as number;
    await app.close();
    const file = join(dataDir, "ombrix.sqlite");
    const pages = statSync(file).size / pageSize;
    const fd = openSync(file, "r+");
    writeSync(fd, Buffer.alloc(pageSize, 0xab), 0, pageSize, Math.floor(pages / 2) * pageSize);
    closeSync(fd);
    await expect(openApp(dataDir)).rejects.toThrow(new RegExp(`database ${file.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")} is damaged`));
  });

  test.each([
    { what: "a data folder that is a file", prepare: (dir: string) => writeFileSync(join(dir, "data"), "x"), text: "cannot be created" },
    { what: "a database that is a folder", prepare: (dir: string) => mkdirSync(join(dir, "data", "ombrix.sqlite"), { recursive: true }), text: "cannot be opened" },
    { what: "a database that is not SQLite", prepare: (dir: string) => (mkdirSync(join(dir, "data")), writeFileSync(join(dir, "data", "ombrix.sqlite"), "not a database ".repeat(100))), text: "cannot be used" },
  ])("$what: start-up fails naming the file", async ({ prepare, text }) => {
    const dir = cleanup.tempDir();
    prepare(dir);
    await expect(openApp(join(dir, "data"))).rejects.toThrow(`database ${join(dir, "data", "ombrix.sqlite")} ${text}`);
  });

  test("a new data folder is reported as created empty, an existing one is not", async () => {
    const dataDir = join(cleanup.tempDir(), "fresh");
    const first = await openApp(dataDir);
    expect(first.databaseCreated).toBe(true);
    await first.close();
    const second = await openApp(dataDir);
    expect(second.databaseCreated).toBe(false);
    await second.close();
  });
});
