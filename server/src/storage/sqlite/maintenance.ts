import Database from "better-sqlite3";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { DATABASE_FILE } from "./database.ts";

/** A stored file's record, as far as checking the file against it goes. */
export interface FileRecord {
  storage_key: string;
  size: number;
}

/**
 * A connection for maintenance beside (or without) a running server: online backups and checks. It
 * neither migrates nor writes; SQLite's locking keeps it consistent with the server's own connection.
 */
export interface DatabaseMaintenance {
  /** A consistent copy of the whole database into `target` while others keep writing (SQLite's online backup). */
  backup(target: string): Promise<void>;
  /** What SQLite's full integrity check finds; empty when the database is sound. */
  integrityProblems(): string[];
  fileRecords(): FileRecord[];
  close(): void;
}

export function databaseFile(dataDir: string): string {
  return join(dataDir, DATABASE_FILE);
}

export function openMaintenance(file: string): DatabaseMaintenance {
  if (!existsSync(file)) throw new Error(`database ${file} does not exist`);
  const db = new Database(file, { fileMustExist: true });
  db.pragma("busy_timeout = 5000");
  return {
    async backup(target) {
      await db.backup(target);
    },
    integrityProblems() {
      const rows = db.pragma("integrity_check") as Array<{ integrity_check: string }>;
      return rows.map((r) => r.integrity_check).filter((r) => r !== "ok");
    },
    fileRecords: () => db.prepare<[], FileRecord>("SELECT storage_key, size FROM files ORDER BY storage_key").all(),
    close: () => db.close(),
  };
}
