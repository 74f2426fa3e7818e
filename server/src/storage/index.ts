// The storage's entry for the rest of the server: open it, and the interfaces and errors it speaks.
import type { Storage } from "./repos.ts";
import { openSqliteStorage } from "./sqlite/storage.ts";

export type { Repos, Storage } from "./repos.ts";
export * from "./rows.ts";
export { StorageConflict, StorageNotFound } from "./errors.ts";

/** The data folder's database (SQLite, made on first start), migrated to this code's schema. */
export function openStorage(dataDir: string): Storage {
  return openSqliteStorage(dataDir);
}
export { databaseFile, openMaintenance, type DatabaseMaintenance, type FileRecord } from "./sqlite/maintenance.ts";
