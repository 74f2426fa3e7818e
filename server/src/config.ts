import { resolve } from "node:path";

export interface ServerConfig {
  host: string;
  port: number;
  dataDir: string;
  /** Built web interface served at "/" when the folder exists. */
  webDir: string;
  development: boolean;
}

function intSetting(name: string, fallback: number): number {
  const raw = process.env[name];
  if (raw === undefined || raw === "") return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 0) throw new Error(`Setting ${name} must be a non-negative integer, got "${raw}"`);
  return n;
}

export function loadConfig(env: NodeJS.ProcessEnv = process.env): ServerConfig {
  return {
    host: env.OMBRIX_HOST ?? "127.0.0.1",
    port: intSetting("OMBRIX_PORT", 4000),
    dataDir: resolve(env.OMBRIX_DATA_DIR ?? "data"),
    webDir: resolve(env.OMBRIX_WEB_DIR ?? new URL("../../web/dist", import.meta.url).pathname),
    development: env.NODE_ENV !== "production",
  };
}
