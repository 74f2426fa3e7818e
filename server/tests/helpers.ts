// A real server on an ephemeral loopback port with a throwaway data folder, plus small clients for it.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import pg from "pg";
import { afterEach } from "vitest";
import { io, type Socket } from "socket.io-client";
import type { AuthResult } from "@ombrix/protocol";
import { type EphemeralServer } from "../src/ephemeral.ts";
import type { App } from "../src/app.ts";
import type { SqliteStorage } from "../src/storage/sqlite/storage.ts";
import type { PostgresStorage } from "../src/storage/postgres/storage.ts";
import type { Db } from "../src/storage/sqlite/database.ts";
import { TEST_DATABASE_URL } from "../src/ephemeral.ts";

export { startServer } from "../src/ephemeral.ts";

/** Steps a test file registers (closing servers, removing folders); after each test they run, last first. */
export function useCleanup(prefix = "test") {
  const steps: Array<() => unknown> = [];
  afterEach(async () => {
    for (const step of steps.splice(0).reverse()) await step();
  });
  return {
    defer: (...more: Array<() => unknown>) => void steps.push(...more),
    /** A throwaway folder, removed after the test. */
    tempDir(): string {
      const dir = mkdtempSync(join(tmpdir(), `ombrix-${prefix}-`));
      steps.push(() => rmSync(dir, { recursive: true, force: true }));
      return dir;
    },
  };
}

/** This run's servers keep their data in PostgreSQL (see scripts/test-server.sh). */
export const onPostgres = TEST_DATABASE_URL !== null;

/** The SQLite connection behind a server, for tests that reach below the interface. */
export function sqliteDb(app: App): Db {
  return (app.storage as SqliteStorage).db;
}

/** A statement on the server's own database, whichever it is; `?` marks each parameter. */
export async function dbQuery<R = Record<string, unknown>>(app: App, text: string, values: unknown[] = []): Promise<R[]> {
  if (app.storage.kind === "sqlite") {
    const statement = sqliteDb(app).prepare(text);
    return (statement.reader ? statement.all(...values) : (statement.run(...values), [])) as R[];
  }
  let n = 0;
  const result = await (app.storage as PostgresStorage).pool.query(text.replace(/\?/g, () => `$${++n}`), values);
  return result.rows as R[];
}

export interface DatabaseWork {
  statements: number;
  /** Times the server waited for the database: on PostgreSQL statements sent together count once. */
  roundTrips: number;
}

/**
 * Counts, from now on, what servers of this test file ask of their database (the driver's statement
 * calls, patched). On PostgreSQL a statement sent while nothing of its connection is in flight starts a
 * round trip, and one sent behind others travels with them (the connections pipeline); SQLite has no
 * round trips, each statement counts as one.
 */
export function countDatabaseWork(app: App): DatabaseWork {
  const work: DatabaseWork = { statements: 0, roundTrips: 0 };
  if (app.storage.kind === "sqlite") {
    // Every statement goes through these methods of the driver's statement class.
    const proto = Object.getPrototypeOf(sqliteDb(app).prepare("SELECT 1")) as Record<string, (...args: unknown[]) => unknown>;
    for (const name of ["run", "get", "all", "iterate"]) {
      const original = proto[name]!;
      proto[name] = function (this: unknown, ...args: unknown[]) {
        work.statements += 1;
        work.roundTrips += 1;
        return original.apply(this, args);
      };
    }
    return work;
  }
  type Pipelined = { _activeQuery: unknown; _sentQueryQueue: unknown[]; _queryQueue: unknown[] };
  const original = pg.Client.prototype.query as (...args: unknown[]) => unknown;
  pg.Client.prototype.query = function (this: pg.Client & Pipelined, ...args: unknown[]) {
    work.statements += 1;
    if (!this._activeQuery && this._sentQueryQueue.length === 0 && this._queryQueue.length === 0) work.roundTrips += 1;
    return original.apply(this, args);
  } as typeof pg.Client.prototype.query;
  return work;
}

/** Takes the database away from under a running server, as a failed disk or a lost link would. */
export async function breakDatabase(app: App): Promise<void> {
  if (app.storage.kind === "sqlite") sqliteDb(app).close();
  else await (app.storage as PostgresStorage).pool.end();
}
export type TestServer = EphemeralServer;

export interface Reply<T = any> {
  status: number;
  body: T;
  headers: Headers;
}

export interface CallOptions {
  method?: string;
  body?: unknown;
  token?: string;
  headers?: Record<string, string>;
}

export async function call<T = any>(server: TestServer, path: string, options: CallOptions = {}): Promise<Reply<T>> {
  const headers: Record<string, string> = { ...options.headers };
  if (options.body !== undefined) headers["content-type"] = "application/json";
  if (options.token) headers.authorization = `Bearer ${options.token}`;
  const res = await fetch(`${server.base}${path}`, {
    method: options.method ?? (options.body === undefined ? "GET" : "POST"),
    headers,
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  });
  const text = await res.text();
  let body: unknown = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = text;
  }
  return { status: res.status, body: body as T, headers: res.headers };
}

export interface TestUser {
  id: string;
  username: string;
  displayName: string;
  email: string;
  password: string;
  token: string;
  refreshToken: string;
}

let counter = 0;

/** Registers through the real flow: code mailed to the development outbox, then confirmed. */
export async function registerUser(server: TestServer, name?: string, platform = "windows"): Promise<TestUser> {
  counter += 1;
  const username = name ?? `user${counter}_${Math.random().toString(36).slice(2, 7)}`;
  const email = `${username}@example.test`;
  const password = "correct horse 42";
  const displayName = `Name ${username}`;
  const reg = await call(server, "/auth/register", { body: { email, username, displayName, password, platform } });
  if (reg.status !== 200) throw new Error(`register failed: ${JSON.stringify(reg.body)}`);
  const code = await lastMail(server, email, "code");
  const done = await call<AuthResult>(server, "/auth/register/confirm", { body: { email, code, platform } });
  if (done.status !== 201) throw new Error(`confirm failed: ${JSON.stringify(done.body)}`);
  return { id: done.body.user.id, username, displayName, email, password, token: done.body.accessToken, refreshToken: done.body.refreshToken ?? "" };
}

export async function lastMail(server: TestServer, email: string, field: "code" | "token"): Promise<string> {
  const outbox = await call<{ mails: { code: string | null; token: string | null }[] }>(server, `/dev/outbox?to=${encodeURIComponent(email)}`);
  const value = outbox.body.mails.at(-1)?.[field];
  if (!value) throw new Error(`no ${field} mailed to ${email}`);
  return value;
}

/** Another signed-in device of the same user. */
export async function signInAgain(server: TestServer, user: TestUser, platform = "android"): Promise<TestUser> {
  const res = await call<AuthResult>(server, "/auth/login", { body: { identifier: user.username, password: user.password, platform } });
  if (res.status !== 200) throw new Error(`login failed: ${JSON.stringify(res.body)}`);
  return { ...user, token: res.body.accessToken, refreshToken: res.body.refreshToken ?? "" };
}

/** A connected realtime client that records every event it receives. */
export interface Device {
  socket: Socket;
  events: { event: string; payload: any }[];
  /** Resolves with the first recorded payload of `event` matching `match` (also one received earlier). */
  next(event: string, match?: (payload: any) => boolean, timeoutMs?: number): Promise<any>;
  /** Every recorded payload of `event`. */
  all(event: string): any[];
  close(): void;
}

export function connect(server: TestServer, token: string): Promise<Device> {
  const socket = io(server.origin, { auth: { token }, transports: ["websocket"], reconnection: false, forceNew: true });
  const events: Device["events"] = [];
  const waiters: (() => void)[] = [];
  socket.onAny((event: string, payload: unknown) => {
    events.push({ event, payload });
    for (const w of [...waiters]) w();
  });
  const device: Device = {
    socket,
    events,
    all: (event) => events.filter((e) => e.event === event).map((e) => e.payload),
    next(event, match = () => true, timeoutMs = 3000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = events.find((e) => e.event === event && match(e.payload));
          if (!found) return false;
          waiters.splice(waiters.indexOf(check), 1);
          clearTimeout(timer);
          resolve(found.payload);
          return true;
        };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(check), 1);
          reject(new Error(`no ${event} within ${timeoutMs} ms; got ${events.map((e) => e.event).join(", ")}`));
        }, timeoutMs);
        waiters.push(check);
        check();
      });
    },
    close: () => socket.close(),
  };
  return new Promise((resolve, reject) => {
    socket.once("connect_error", (error) => reject(error));
    socket.once("ready", () => resolve(device));
  });
}

/** Lets in-flight events arrive before asserting that something did not happen. */
export const settle = (ms = 150) => new Promise((r) => setTimeout(r, ms));
