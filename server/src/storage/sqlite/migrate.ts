import type Database from "better-sqlite3";
import { loadMigrations as load, migrationsFolder, newerDatabase, type Migration } from "../migration-files.ts";

export { NewerDatabaseError, type Migration } from "../migration-files.ts";

export function loadMigrations(folder = migrationsFolder("sqlite")): Migration[] {
  return load(folder);
}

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
    throw newerDatabase(current, latest);
  }
  if (current === latest) return current;
  db.transaction(() => {
    for (const m of migrations) if (m.version > current) db.exec(m.sql);
    db.prepare("DELETE FROM schema_version").run();
    db.prepare("INSERT INTO schema_version (version) VALUES (?)").run(latest);
  })();
  return current;
}
