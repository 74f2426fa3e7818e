import { fileURLToPath } from "node:url";

/**
 * The folder of a database's numbered migrations. Every reader goes through here, so a bundled build
 * only has to put the folders beside its one file (`dist/<database>/migrations`).
 */
export function migrationsFolder(database: "sqlite" | "postgres"): string {
  return fileURLToPath(new URL(`./${database}/migrations/`, import.meta.url));
}
