import type pg from "pg";
import type { AfterCommit, Repos, Storage } from "../repos.ts";
import { StorageConflict, StorageNotFound, StorageUnavailable } from "../errors.ts";
import { safeUrl } from "./address.ts";
import { createPool, migrate, NewerDatabaseError, sqlOn, type Sql } from "./database.ts";
import { pgChats } from "./chats.ts";
import { SequenceOrder, type Taken } from "./commit-order.ts";
import { pgFiles } from "./files.ts";
import { pgMessages } from "./messages.ts";
import { pgSessions } from "./sessions.ts";
import { pgUsers } from "./users.ts";

/** A unit that collided with a concurrent one is run again this many times at most. */
const ATTEMPTS = 4;
// Advisory locks of `exclusive`: this number and the hash of the work's name.
const EXCLUSIVE_LOCKS = 7_305_002;

const UNIQUE_VIOLATION = "23505";
const FOREIGN_KEY_VIOLATION = "23503";
/** A serialization failure or a deadlock: the unit lost a race and may simply run again. */
const LOST_RACE = new Set(["40001", "40P01"]);

const sqlState = (error: unknown) => {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" ? code : "";
};

/**
 * The connection failed rather than the statement: the database is down, restarting, refusing
 * connections or out of them, or the link broke (the driver's own errors carry no SQL state).
 */
export function connectionLost(error: unknown): boolean {
  const code = sqlState(error);
  if (code.startsWith("08") || ["57P01", "57P02", "57P03", "53300", "ECONNREFUSED", "ECONNRESET", "ENOENT", "EPIPE", "ETIMEDOUT"].includes(code)) return true;
  const message = error instanceof Error ? error.message : "";
  return /Connection terminated|connection error|not queryable|timeout exceeded when trying to connect|Client was closed/i.test(message);
}

/** The driver's failures as the domain's errors; anything else passes unchanged. */
function domainError(error: unknown): unknown {
  if (error instanceof StorageUnavailable) return error;
  const message = error instanceof Error ? error.message : String(error);
  const code = sqlState(error);
  if (code === UNIQUE_VIOLATION || LOST_RACE.has(code)) return new StorageConflict(message);
  if (code === FOREIGN_KEY_VIOLATION) return new StorageNotFound(message);
  if (connectionLost(error)) return new StorageUnavailable(message);
  return error;
}

export interface PostgresOptions {
  /** A connection that broke while idle in the pool; the pool replaces it when next needed. */
  onPoolError?: (error: Error) => void;
}

/**
 * PostgreSQL through node-postgres: a pool of connections, each unit of work one transaction on one of
 * them. Units run concurrently, here and on other servers on the same database; the statements that
 * need it lock or merge (see the repositories), and a unit that collided with another is run again.
 */
export class PostgresStorage implements Storage {
  readonly kind = "postgres";
  readonly created: boolean;
  private readonly order = new SequenceOrder();
  private readonly guarded = new WeakSet<pg.PoolClient>();

  constructor(
    readonly pool: pg.Pool,
    created: boolean,
  ) {
    this.created = created;
  }

  async tx<T>(work: (repos: Repos) => Promise<T>, afterCommit?: AfterCommit<T>): Promise<T> {
    for (let attempt = 1; ; attempt += 1) {
      const taken: Taken[] = [];
      let value: T;
      try {
        value = await this.attempt(work, taken);
      } catch (error) {
        this.order.settle(taken);
        const code = sqlState(error);
        if (attempt < ATTEMPTS && (code === UNIQUE_VIOLATION || LOST_RACE.has(code))) continue;
        throw domainError(error);
      }
      await new Promise<void>((resolve, reject) =>
        this.order.settle(taken, () => {
          try {
            afterCommit?.(value);
            resolve();
          } catch (error) {
            reject(error);
          }
        }),
      );
      return value;
    }
  }

  private async attempt<T>(work: (repos: Repos) => Promise<T>, taken: Taken[]): Promise<T> {
    const client = await this.connect();
    let broken = false;
    try {
      // Not awaited: BEGIN travels with the unit's first statements, in the same round trip.
      const begin = client.query("BEGIN");
      begin.catch(() => {});
      try {
        const value = await work(this.repositories(sqlOn(client), taken));
        await begin;
        await client.query("COMMIT");
        return value;
      } catch (error) {
        await begin.catch(() => {});
        await client.query("ROLLBACK").catch(() => {
          broken = true;
        });
        if (connectionLost(error)) broken = true;
        throw error;
      }
    } finally {
      // A connection that failed is closed rather than handed to the next unit.
      client.release(broken);
    }
  }

  /** The repositories on one unit's connection; the chats' numbers it takes are noted in `taken`. */
  private repositories(sql: Sql, taken: Taken[]): Repos {
    const onSeq = (chatId: string, seq: number) => {
      this.order.take(chatId, seq);
      taken.push([chatId, seq]);
    };
    return { users: pgUsers(sql), sessions: pgSessions(sql), chats: pgChats(sql), messages: pgMessages(sql, onSeq), files: pgFiles(sql) };
  }

  private async connect(): Promise<pg.PoolClient> {
    let client: pg.PoolClient;
    try {
      client = await this.pool.connect();
    } catch (error) {
      throw new StorageUnavailable(error instanceof Error ? error.message : String(error));
    }
    // The pool listens for a broken link only while a connection is idle; one that breaks during a unit
    // also emits the error, which, unheard, would end the process. Its statements fail by themselves.
    if (!this.guarded.has(client)) {
      client.on("error", () => {});
      this.guarded.add(client);
    }
    return client;
  }

  async exclusive<T>(name: string, work: () => Promise<T>, opts: { wait: boolean }): Promise<T | undefined> {
    const client = await this.connect();
    let broken = false;
    try {
      if (opts.wait) await client.query("SELECT pg_advisory_lock($1, hashtext($2))", [EXCLUSIVE_LOCKS, name]);
      else {
        const { rows } = await client.query<{ locked: boolean }>("SELECT pg_try_advisory_lock($1, hashtext($2)) AS locked", [EXCLUSIVE_LOCKS, name]);
        if (!rows[0]?.locked) return undefined;
      }
      try {
        return await work();
      } finally {
        await client.query("SELECT pg_advisory_unlock($1, hashtext($2))", [EXCLUSIVE_LOCKS, name]).catch(() => {
          // The lock went with the connection.
          broken = true;
        });
      }
    } catch (error) {
      if (connectionLost(error)) broken = true;
      throw domainError(error);
    } finally {
      client.release(broken);
    }
  }

  async sharedValue(name: string, make: () => string): Promise<string> {
    const sql = sqlOn(this.pool);
    try {
      for (;;) {
        const [kept] = await sql<{ value: string }>(
          `WITH made AS (INSERT INTO shared_values (name, value) VALUES ($1, $2) ON CONFLICT (name) DO NOTHING RETURNING value)
           SELECT value FROM made UNION ALL SELECT value FROM shared_values WHERE name = $1`,
          [name, make()],
        );
        // Nothing when another server's value was committed after this statement began: look again.
        if (kept) return kept.value;
      }
    } catch (error) {
      throw domainError(error);
    }
  }

  /** Other servers write to the same database all the time; what they change reaches this one by other ways. */
  changedElsewhere(): boolean {
    return false;
  }

  async answers(): Promise<boolean> {
    try {
      const { rows } = await this.pool.query<{ ok: boolean }>(
        "SELECT NOT pg_is_in_recovery() AND current_setting('transaction_read_only') = 'off' AS ok",
      );
      return rows[0]?.ok === true;
    } catch {
      return false;
    }
  }

  async close(): Promise<void> {
    if (!this.pool.ended) await this.pool.end();
  }
}

/**
 * Connects to the database at `url`, brings its schema up to date and refuses one that cannot serve:
 * unreachable or newer than this code. Failures name the database (without its password).
 */
export async function openPostgresStorage(url: string, options: PostgresOptions = {}): Promise<PostgresStorage> {
  const pool = createPool(url, options.onPoolError ?? (() => {}));
  const fail = (what: string, error?: unknown) =>
    new Error(`database ${safeUrl(url)} ${what}${error === undefined ? "" : `: ${error instanceof Error ? error.message : String(error)}`}`);
  try {
    const before = await migrate(pool);
    return new PostgresStorage(pool, before === 0);
  } catch (error) {
    await pool.end().catch(() => {});
    if (error instanceof NewerDatabaseError) throw fail(error.message);
    if (connectionLost(error) || sqlState(error).startsWith("28") || sqlState(error) === "3D000") throw fail("cannot be reached", error);
    throw fail("cannot be used", error);
  }
}
