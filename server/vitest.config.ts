import { defineConfig } from "vitest/config";

// The second pass of scripts/test-server.sh runs the servers on PostgreSQL. These files are about the
// SQLite file itself, or start their servers on a data folder of their own, and stay with the first pass:
// the upgrade of an old data folder, the log checkpointer, the built bundle, the SQLite migrations, the
// administration command (backups of the file), damaged and read-only files, the demo on a data folder,
// and the request log of a server whose SQLite connection is closed under it.
const SQLITE_ONLY = ["upgrade", "checkpointer", "build", "storage", "admin", "faults", "local", "logs"].map((name) => `tests/${name}.test.ts`);
// And the PostgreSQL-only ones are skipped in the first pass.
const POSTGRES_ONLY = ["tests/postgres/**/*.test.ts"];
const onPostgres = Boolean(process.env.OMBRIX_TEST_DATABASE_URL);

export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    exclude: onPostgres ? SQLITE_ONLY : POSTGRES_ONLY,
    testTimeout: 20_000,
    hookTimeout: 20_000,
    // The servers' logs go to a file, checked at the end for every secret the tests used.
    globalSetup: ["tests/setup/log-check.ts"],
    setupFiles: ["tests/setup/record-secrets.ts"],
  },
});
