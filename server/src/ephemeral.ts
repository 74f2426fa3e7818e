// A whole server on an ephemeral loopback port with a throwaway data folder, in development mode
// and with cheap password hashing: what this and other packages' tests run against.
import { mkdtempSync, rmSync } from "node:fs";
import { hostname, tmpdir } from "node:os";
import { join } from "node:path";
import { pino } from "pino";
import { buildApp, type App } from "./app.ts";
import { loadConfig, type ServerConfig } from "./config.ts";
import { createScratchDatabase } from "./storage/index.ts";

/**
 * Set (to a PostgreSQL address) when a suite runs against PostgreSQL: every server gets a new database
 * of its own there, dropped when it closes.
 */
export const TEST_DATABASE_URL = process.env.OMBRIX_TEST_DATABASE_URL || null;

export interface EphemeralServer {
  app: App;
  origin: string;
  base: string;
  dataDir: string;
  close(): Promise<void>;
}

export async function startServer(overrides: Partial<ServerConfig> = {}): Promise<EphemeralServer> {
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-test-"));
  const scratch = TEST_DATABASE_URL && overrides.databaseUrl === undefined ? await createScratchDatabase(TEST_DATABASE_URL) : null;
  const config: ServerConfig = {
    ...loadConfig({ NODE_ENV: "development", OMBRIX_ARGON2_MEMORY_KIB: "64", OMBRIX_ARGON2_TIME_COST: "1" }),
    dataDir,
    webDir: join(dataDir, "no-web"),
    port: 0,
    ...(scratch ? { databaseUrl: scratch.url } : {}),
    ...overrides,
  };
  // Tests may keep the server's log in a file (and check it, e.g. for secrets).
  const logFile = process.env.OMBRIX_TEST_LOG;
  const app = await buildApp(config, { log: () => {}, logTo: logFile ? pino.destination({ dest: logFile, append: true, sync: true }) : undefined });
  await app.http.listen({ host: "127.0.0.1", port: 0 });
  const address = app.http.server.address();
  if (!address || typeof address === "string") throw new Error("no address");
  const origin = `http://127.0.0.1:${address.port}`;
  // The port is known only now; stored addresses (avatars, reset links) must name it.
  if (overrides.publicUrl === undefined) config.publicUrl = origin;
  if (overrides.instanceName === undefined) config.instanceName = `${hostname()}:${address.port}`;
  return {
    app,
    origin,
    base: `${origin}/api`,
    dataDir,
    async close() {
      await app.close();
      await scratch?.drop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
