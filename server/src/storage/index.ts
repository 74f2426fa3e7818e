// The storage's entry for the rest of the server: open it, and the interfaces and errors it speaks.
import type { Storage } from "./repos.ts";
import { openSqliteStorage } from "./sqlite/storage.ts";
import type { PostgresOptions } from "./postgres/storage.ts";

export type { Repos, Storage } from "./repos.ts";
export * from "./rows.ts";
export { StorageConflict, StorageNotFound, StorageUnavailable } from "./errors.ts";

export interface StorageSettings extends PostgresOptions {
  dataDir: string;
  /** A PostgreSQL address: the database several servers share. Null for the data folder's SQLite file. */
  databaseUrl: string | null;
}

/**
 * The server's database, migrated to this code's schema: PostgreSQL when an address is set (the data
 * folder's SQLite file is then never opened), else the data folder's SQLite file (made on first start).
 */
export async function openStorage(settings: StorageSettings): Promise<Storage> {
  if (!settings.databaseUrl) return openSqliteStorage(settings.dataDir);
  // Loaded only when used: a server on SQLite never loads the PostgreSQL driver.
  const { openPostgresStorage } = await import("./postgres/storage.ts");
  return openPostgresStorage(settings.databaseUrl, settings);
}

/** A new empty PostgreSQL database beside the one at `url`, for tests (see postgres/database.ts). */
export async function createScratchDatabase(url: string): Promise<{ url: string; drop(): Promise<void> }> {
  const { createScratchDatabase: create } = await import("./postgres/database.ts");
  return create(url);
}
export { safeUrl } from "./postgres/address.ts";
export { databaseFile, openMaintenance, type DatabaseMaintenance, type FileRecord } from "./sqlite/maintenance.ts";
