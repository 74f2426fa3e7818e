import Database from "better-sqlite3";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { loadMigrations, migrate, NewerDatabaseError } from "./migrate.ts";

export type Db = Database.Database;

export const DATABASE_FILE = "ombrix.sqlite";
const READ_ONLY = "is read-only (check the permissions of the file, its -wal and -shm files and the folder)";

export interface OpenedDatabase {
  db: Db;
  /** The file did not exist before: the server starts with no data. */
  created: boolean;
}

/**
 * Opens the data folder's database, brings its schema up to date and refuses to go on with one that
 * cannot serve: unreadable, damaged, read-only or newer than this code. Every failure names the file,
 * so a mistyped or broken folder is obvious.
 */
export function openDatabase(dataDir: string): OpenedDatabase {
  const path = join(dataDir, DATABASE_FILE);
  const fail = (what: string, error?: unknown): Error =>
    new Error(`database ${path} ${what}${error === undefined ? "" : `: ${error instanceof Error ? error.message : String(error)}`}`);
  try {
    mkdirSync(dataDir, { recursive: true });
  } catch (error) {
    throw fail("cannot be created", error);
  }
  const created = !existsSync(path);
  let db: Db;
  try {
    db = new Database(path);
  } catch (error) {
    throw fail("cannot be opened", error);
  }
  try {
    db.pragma("journal_mode = WAL");
    db.pragma("synchronous = NORMAL");
    db.pragma("foreign_keys = ON");
    db.pragma("busy_timeout = 5000");
    // Case-insensitive search beyond ASCII (Cyrillic included).
    db.function("ulower", { deterministic: true }, (value: unknown) => (typeof value === "string" ? value.toLowerCase() : value));
  } catch (error) {
    db.close();
    throw fail("cannot be used", error);
  }
  const damage = integrityProblem(db);
  if (damage) {
    db.close();
    throw fail(`is damaged (${damage}); stop the server and restore the file from a backup`);
  }
  try {
    migrate(db, loadMigrations());
  } catch (error) {
    db.close();
    if (error instanceof NewerDatabaseError) throw fail(error.message);
    if (String((error as { code?: unknown }).code).startsWith("SQLITE_READONLY")) throw fail(READ_ONLY, error);
    throw fail("cannot be used", error);
  }
  try {
    checkWritable(db);
  } catch (error) {
    db.close();
    throw fail(READ_ONLY, error);
  }
  return { db, created };
}

/** What a quick structural check of every page found, or null when the file is sound. */
function integrityProblem(db: Db): string | null {
  let rows: Array<{ quick_check: string }>;
  try {
    rows = db.pragma("quick_check") as Array<{ quick_check: string }>;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  const problems = rows.map((row) => row.quick_check).filter((line) => line !== "ok");
  return problems.length === 0 ? null : problems.slice(0, 3).join("; ");
}

const ROLLBACK = Symbol("rollback");

/** A write in a transaction that is then rolled back: throws when the file does not take writes. */
function checkWritable(db: Db): void {
  try {
    db.transaction(() => {
      db.prepare("INSERT INTO write_check (id) VALUES (1)").run();
      throw ROLLBACK;
    })();
  } catch (error) {
    if (error !== ROLLBACK) throw error;
  }
}

/** The database answers reads and takes writes. */
export function databaseAnswers(db: Db): boolean {
  try {
    checkWritable(db);
    return true;
  } catch {
    return false;
  }
}
