import type { AfterCommit, Repos, Storage } from "../repos.ts";
import { StorageConflict, StorageNotFound } from "../errors.ts";
import { startCheckpointer, type Checkpointer } from "./checkpointer.ts";
import { databaseAnswers, openDatabase, type Db } from "./database.ts";
import { sqliteChats } from "./chats.ts";
import { sqliteFiles } from "./files.ts";
import { sqliteMessages } from "./messages.ts";
import { sqliteSessions } from "./sessions.ts";
import { sqliteUsers } from "./users.ts";

/** The driver's constraint failures as the domain's errors; anything else passes unchanged. */
function domainError(error: unknown): unknown {
  const code = (error as { code?: unknown } | null)?.code;
  if (typeof code !== "string" || !code.startsWith("SQLITE_CONSTRAINT")) return error;
  const message = error instanceof Error ? error.message : code;
  return code === "SQLITE_CONSTRAINT_FOREIGNKEY" ? new StorageNotFound(message) : new StorageConflict(message);
}

/**
 * SQLite through better-sqlite3 on one connection. The driver is synchronous, so a unit's repository
 * calls finish before they return; their promises resolve within the same turn of the event loop.
 * Units are queued: while one is open (between BEGIN and COMMIT) a second one waits for it, so another
 * request's unit can never run its statements inside the first one's transaction, even though the first
 * one's awaits hand control back to the microtask queue.
 */
export class SqliteStorage implements Storage {
  readonly kind = "sqlite";
  readonly created: boolean;
  private readonly repos: Repos;
  private readonly checkpointer: Checkpointer;
  private active = false;
  private dataVersion: number | undefined;
  private readonly waiting: Array<() => void> = [];
  private readonly begin;
  private readonly commit;
  private readonly rollback;

  constructor(readonly db: Db, created: boolean) {
    this.created = created;
    this.checkpointer = startCheckpointer(db);
    this.repos = {
      users: sqliteUsers(db),
      sessions: sqliteSessions(db),
      chats: sqliteChats(db),
      messages: sqliteMessages(db),
      files: sqliteFiles(db),
    };
    // Immediate: the checkpoint worker may restart the log between a unit's first read and its first
    // write, and a deferred transaction then fails to write at once (SQLITE_BUSY_SNAPSHOT) instead of
    // waiting. Taking the write lock at the start makes the worker wait for the unit instead.
    this.begin = db.prepare("BEGIN IMMEDIATE");
    this.commit = db.prepare("COMMIT");
    this.rollback = db.prepare("ROLLBACK");
  }

  async tx<T>(work: (repos: Repos) => Promise<T>, afterCommit?: AfterCommit<T>): Promise<T> {
    // A waiting unit is handed the open slot directly, so no newcomer can slip in between.
    if (this.active) await new Promise<void>((resolve) => this.waiting.push(resolve));
    this.active = true;
    try {
      this.begin.run();
      let value: T;
      try {
        value = await work(this.repos);
        this.commit.run();
      } catch (error) {
        if (this.db.inTransaction) this.rollback.run();
        throw domainError(error);
      }
      afterCommit?.(value);
      return value;
    } finally {
      const next = this.waiting.shift();
      if (next) next();
      else this.active = false;
    }
  }

  changedElsewhere(): boolean {
    // SQLite's data_version moves only for commits of other connections.
    const version = this.db.pragma("data_version", { simple: true }) as number;
    const changed = this.dataVersion !== undefined && version !== this.dataVersion;
    this.dataVersion = version;
    return changed;
  }

  async answers(): Promise<boolean> {
    return databaseAnswers(this.db);
  }

  /** One server per file: nobody else can be running the work. */
  async exclusive<T>(_name: string, work: () => Promise<T>): Promise<T> {
    return work();
  }

  async sharedValue(): Promise<null> {
    return null;
  }

  async close(): Promise<void> {
    await this.checkpointer.stop();
    this.db.close();
  }
}

export function openSqliteStorage(dataDir: string): SqliteStorage {
  const { db, created } = openDatabase(dataDir);
  return new SqliteStorage(db, created);
}
