import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type Database from "better-sqlite3";
import { migrationsFolder } from "../migration-files.ts";

export interface Migration {
  version: number;
  name: string;
  sql: string;
}

const FILE = /^(\d{4})_[a-z0-9_]+\.sql$/;

/** The numbered migrations in order: 0001_…, 0002_…; a gap or a repeated number is a packaging fault. */
export function loadMigrations(folder = migrationsFolder("sqlite")): Migration[] {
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

/**
 * Brings the database to the newest version in one transaction: either every pending migration is
 * applied, or none is. A database written by a newer server is left untouched and refused.
 * Returns the version it had before.
 */
export function migrate(db: Database.Database, migrations: Migration[]): number {
  const latest = migrations.at(-1)?.version ?? 0;
  db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  const current = (db.prepare("SELECT MAX(version) AS v FROM schema_version").get() as { v: number | null }).v ?? 0;
  if (current > latest) {
    throw new NewerDatabaseError(
      `was written by a newer server (schema version ${current}; this server knows versions up to ${latest}). ` +
        `Start the newer server again, or restore a backup made for this version`,
    );
  }
  if (current === latest) return current;
  db.transaction(() => {
    for (const m of migrations) if (m.version > current) db.exec(m.sql);
    db.prepare("DELETE FROM schema_version").run();
    db.prepare("INSERT INTO schema_version (version) VALUES (?)").run(latest);
  })();
  return current;
}
