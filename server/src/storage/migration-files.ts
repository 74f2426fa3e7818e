import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

/**
 * The folder of a database's numbered migrations. Every reader goes through here, so a bundled build
 * only has to put the folders beside its one file (`dist/<database>/migrations`).
 */
export function migrationsFolder(database: "sqlite" | "postgres"): string {
  return fileURLToPath(new URL(`./${database}/migrations/`, import.meta.url));
}

export interface Migration {
  version: number;
  name: string;
  sql: string;
}

const FILE = /^(\d{4})_[a-z0-9_]+\.sql$/;

/** The numbered migrations in order: 0001_…, 0002_…; a gap or a repeated number is a packaging fault. */
export function loadMigrations(folder: string): Migration[] {
  const migrations = readdirSync(folder)
    .filter((name) => FILE.test(name))
    .sort()
    .map((name) => ({ version: Number(FILE.exec(name)![1]), name, sql: readFileSync(join(folder, name), "utf8") }));
  migrations.forEach((m, i) => {
    if (m.version !== i + 1) throw new Error(`migration ${m.name} in ${folder} is out of sequence (expected number ${i + 1})`);
  });
  if (migrations.length === 0) throw new Error(`no migrations found in ${folder}`);
  return migrations;
}

export class NewerDatabaseError extends Error {}

/** The refusal of a database that a newer server wrote. */
export function newerDatabase(current: number, latest: number): NewerDatabaseError {
  return new NewerDatabaseError(
    `was written by a newer server (schema version ${current}; this server knows versions up to ${latest}). ` +
      `Start the newer server again, or restore a backup made for this version`,
  );
}
