import pg from "pg";
import { loadMigrations, migrationsFolder, newerDatabase, NewerDatabaseError, type Migration } from "../migration-files.ts";

/** A statement on the unit's connection: its rows, each as the row types of rows.ts describe them. */
export type Sql = <R = Record<string, unknown>>(text: string, values?: readonly unknown[]) => Promise<R[]>;

// BIGINT columns (times, sequence numbers, sizes, counts) come back as numbers, like SQLite's integers:
// every value stored is far below 2^53.
const INT8 = 20;
const types = {
  getTypeParser: ((oid: number, format?: "text" | "binary") =>
    oid === INT8 ? (value: string) => Number(value) : pg.types.getTypeParser(oid, format)) as typeof pg.types.getTypeParser,
};

// Statements are prepared once per connection under a name of their own, so the database parses and
// plans each only once per connection.
const statementNames = new Map<string, string>();
const statementName = (text: string) => {
  let name = statementNames.get(text);
  if (!name) statementNames.set(text, (name = `s${statementNames.size + 1}`));
  return name;
};

/** Runs statements on one connection, prepared by name. */
export function sqlOn(client: pg.PoolClient | pg.Pool): Sql {
  return async <R>(text: string, values: readonly unknown[] = []) => {
    const result = await client.query({ name: statementName(text), text, values: values as unknown[] });
    return result.rows as R[];
  };
}

export function createPool(url: string, onError: (error: Error) => void): pg.Pool {
  const pool = new pg.Pool({
    connectionString: url,
    types,
    // Statements a unit issues together (Promise.all) travel in one round trip.
    pipeline: true,
    max: 10,
    idleTimeoutMillis: 30_000,
    // A database that does not answer fails the request soon instead of holding it.
    connectionTimeoutMillis: 5_000,
    application_name: "ombrix",
  } as pg.PoolConfig);
  // A connection that breaks while idle in the pool (the database restarted) is reported here; unhandled,
  // the event would end the process. The pool drops the connection and opens a new one when needed.
  pool.on("error", onError);
  return pool;
}

// The key of the advisory lock under which servers migrate: one at a time, so servers that start
// together migrate once.
const MIGRATION_LOCK = 7_305_001;

/**
 * Brings the database to the newest version in one transaction, under an advisory lock held for the
 * transaction: either every pending migration is applied, or none is. A database written by a newer
 * server is left untouched and refused. Returns the version it had before.
 */
export async function migrate(pool: pg.Pool, migrations: Migration[] = loadMigrations(migrationsFolder("postgres"))): Promise<number> {
  const latest = migrations.at(-1)?.version ?? 0;
  const client = await pool.connect();
  try {
    await client.query("BEGIN");
    try {
      await client.query("SELECT pg_advisory_xact_lock($1)", [MIGRATION_LOCK]);
      await client.query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      const { rows } = await client.query<{ v: number | null }>("SELECT MAX(version) AS v FROM schema_version");
      const current = rows[0]?.v ?? 0;
      if (current > latest) throw newerDatabase(current, latest);
      if (current < latest) {
        for (const m of migrations) if (m.version > current) await client.query(m.sql);
        await client.query("DELETE FROM schema_version");
        await client.query("INSERT INTO schema_version (version) VALUES ($1)", [latest]);
      }
      await client.query("COMMIT");
      return current;
    } catch (error) {
      await client.query("ROLLBACK").catch(() => {});
      throw error;
    }
  } finally {
    client.release();
  }
}

export { NewerDatabaseError };

/**
 * A new empty database beside the one at `url` (for tests: one per server, so that servers never see
 * each other's data); `drop` removes it with any connection still open to it.
 */
export async function createScratchDatabase(url: string): Promise<{ url: string; drop(): Promise<void> }> {
  const name = `scratch_${Date.now().toString(36)}_${Math.random().toString(36).slice(2, 10)}`;
  const admin = new pg.Client({ connectionString: url });
  await admin.connect();
  try {
    await admin.query(`CREATE DATABASE ${name}`);
  } finally {
    await admin.end();
  }
  const scratch = new URL(url);
  scratch.pathname = `/${name}`;
  return {
    url: scratch.toString(),
    async drop() {
      const again = new pg.Client({ connectionString: url });
      await again.connect();
      try {
        await again.query(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
      } finally {
        await again.end();
      }
    },
  };
}
