import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

export interface ServerConfig {
  host: string;
  port: number;
  /** SQLite file, signing secret and uploaded files live here. */
  dataDir: string;
  /** Built web interface served at "/" when the folder exists. */
  webDir: string;
  /** Only NODE_ENV=development: enables the development outbox. */
  development: boolean;
  /** Lifetime of an access token in seconds. */
  accessTokenTtlSec: number;
  /** Lifetime of a refresh token (and its session when unused) in seconds. */
  refreshTokenTtlSec: number;
  /** How long an already rotated refresh token may still be repeated. */
  refreshGraceMs: number;
  /** CORS allow-list (exact origins). */
  origins: string[];
  /** Public address of the web page, used in password-reset links; derived from host and port when empty. */
  publicUrl: string;
  smtpUrl: string | null;
  mailFrom: string;
  demo: boolean;
  /** Largest JSON body in bytes. */
  bodyLimit: number;
  /** Largest uploaded file in bytes. */
  uploadLimit: number;
  /** Argon2id cost; tests lower it. */
  argon2MemoryKib: number;
  argon2TimeCost: number;
  /** Reverse proxies whose X-Forwarded-* headers are believed: false, true (any) or their addresses. */
  trustProxy: boolean | string[];
}

function intSetting(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const raw = env[name];
  if (raw === undefined || raw === "") return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 0) throw new Error(`Setting ${name} must be a non-negative integer, got "${raw}"`);
  return n;
}

function text(env: NodeJS.ProcessEnv, name: string): string | undefined {
  const raw = env[name]?.trim();
  return raw ? raw : undefined;
}

function trustProxySetting(raw: string | undefined): boolean | string[] {
  if (raw === undefined || raw === "0" || raw === "false") return false;
  if (raw === "1" || raw === "true") return true;
  return raw.split(",").map((a) => a.trim()).filter(Boolean);
}

export function loadConfig(env: NodeJS.ProcessEnv = process.env): ServerConfig {
  const host = text(env, "OMBRIX_HOST") ?? "127.0.0.1";
  const port = intSetting(env, "OMBRIX_PORT", 4000);
  const ownOrigin = `http://${host}:${port}`;
  const origins = text(env, "OMBRIX_ORIGINS")
    ?.split(",")
    .map((o) => o.trim().replace(/\/+$/, ""))
    .filter(Boolean) ?? ["ombrix://app", "http://ombrix.localhost", "http://127.0.0.1:5173", "http://localhost:5173", ownOrigin];
  return {
    host,
    port,
    dataDir: resolve(text(env, "OMBRIX_DATA_DIR") ?? "data"),
    webDir: resolve(text(env, "OMBRIX_WEB_DIR") ?? fileURLToPath(new URL("../../web/dist", import.meta.url))),
    development: env.NODE_ENV === "development",
    accessTokenTtlSec: Math.max(1, intSetting(env, "OMBRIX_ACCESS_TOKEN_TTL", 900)),
    refreshTokenTtlSec: Math.max(60, intSetting(env, "OMBRIX_REFRESH_TOKEN_TTL", 30 * 24 * 3600)),
    refreshGraceMs: intSetting(env, "OMBRIX_REFRESH_GRACE_MS", 10_000),
    origins,
    publicUrl: (text(env, "OMBRIX_PUBLIC_URL") ?? ownOrigin).replace(/\/+$/, ""),
    smtpUrl: text(env, "OMBRIX_SMTP_URL") ?? null,
    mailFrom: text(env, "OMBRIX_MAIL_FROM") ?? "Ombrix <no-reply@ombrix.local>",
    demo: env.OMBRIX_DEMO === "1",
    bodyLimit: intSetting(env, "OMBRIX_BODY_LIMIT", 1024 * 1024),
    uploadLimit: intSetting(env, "OMBRIX_UPLOAD_LIMIT", 50 * 1024 * 1024),
    argon2MemoryKib: Math.max(8, intSetting(env, "OMBRIX_ARGON2_MEMORY_KIB", 19 * 1024)),
    argon2TimeCost: Math.max(1, intSetting(env, "OMBRIX_ARGON2_TIME_COST", 2)),
    trustProxy: trustProxySetting(text(env, "OMBRIX_TRUST_PROXY")),
  };
}
