import { hostname } from "node:os";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

/** At most `max` actions in `windowSec` seconds per user; `max` 0 turns the limit off. */
export interface Rate {
  max: number;
  windowSec: number;
}

export interface ServerConfig {
  host: string;
  port: number;
  /** SQLite file, signing secret and uploaded files live here. */
  dataDir: string;
  /** PostgreSQL address (`postgres://…`) shared by every server of a cluster; null keeps the data in `dataDir`'s SQLite file. */
  databaseUrl: string | null;
  /** Access-token signing secret given as a setting (the same for every server); null keeps a generated one. */
  signingSecret: string | null;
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
  /** Where `/metrics` is served; null (the default) serves none and counts nothing. */
  metrics: { host: string; port: number } | null;
  /** Largest JSON body in bytes. */
  bodyLimit: number;
  /** Largest uploaded file in bytes. */
  uploadLimit: number;
  /** Argon2id cost; tests lower it. */
  argon2MemoryKib: number;
  argon2TimeCost: number;
  /** Reverse proxies whose X-Forwarded-* headers are believed: false, true (any) or their addresses. */
  trustProxy: boolean | string[];
  /** A connection silent this long is closed (a stalled upload among them). */
  idleTimeoutMs: number;
  /** Longest time to receive a request's headers, and a whole request (a slow upload included). */
  headersTimeoutMs: number;
  requestTimeoutMs: number;
  /** How long a stop waits for requests in flight before closing their connections. */
  stopGraceMs: number;
  /** Per-user rates: generous for people, tight for scripts. */
  rates: { messages: Rate; reactions: Rate; groups: Rate; uploads: Rate };
  /** Bytes one user may upload in 24 hours; 0 turns the quota off. */
  uploadQuotaBytes: number;
  /**
   * The broker between instances (live events, limits, presence, forgotten sessions); null keeps all of
   * it inside this process.
   */
  redisUrl: string | null;
  /** This instance's name in `/api/health` and in the broker; host name and port by default. */
  instanceName: string;
}

function intSetting(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const raw = env[name];
  if (raw === undefined || raw === "") return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 0) throw new Error(`Setting ${name} must be a non-negative integer, got "${raw}"`);
  return n;
}

/** "count/seconds", or a count alone with the default window. */
function rateSetting(env: NodeJS.ProcessEnv, name: string, fallback: Rate): Rate {
  const raw = env[name]?.trim();
  if (!raw) return fallback;
  const match = /^(\d+)(?:\/(\d+))?$/.exec(raw);
  if (!match || match[2] === "0") throw new Error(`Setting ${name} must be "count/seconds" (for example "60/60") or 0, got "${raw}"`);
  return { max: Number(match[1]), windowSec: match[2] ? Number(match[2]) : fallback.windowSec };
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

function redisSetting(raw: string | undefined): string | null {
  if (raw === undefined) return null;
  if (!/^rediss?:\/\//.test(raw)) throw new Error('Setting OMBRIX_REDIS_URL must be a Redis address ("redis://[:password@]host:port" or "rediss://…")');
  return raw;
}

function databaseUrlSetting(raw: string | undefined): string | null {
  if (raw === undefined) return null;
  if (!/^postgres(ql)?:\/\//.test(raw)) throw new Error('Setting OMBRIX_DATABASE_URL must be a PostgreSQL address ("postgres://user:password@host:port/database")');
  return raw;
}

function signingSecretSetting(raw: string | undefined): string | null {
  if (raw === undefined) return null;
  if (raw.length < 32) throw new Error("Setting OMBRIX_SIGNING_SECRET must be at least 32 characters long");
  return raw;
}

// The web client's development server; trusted only while developing.
const DEV_SERVER_ORIGINS = ["http://127.0.0.1:5173", "http://localhost:5173"];

export function loadConfig(env: NodeJS.ProcessEnv = process.env): ServerConfig {
  const host = text(env, "OMBRIX_HOST") ?? "127.0.0.1";
  const port = intSetting(env, "OMBRIX_PORT", 4000);
  const ownOrigin = `http://${host}:${port}`;
  const development = env.NODE_ENV === "development";
  const origins = text(env, "OMBRIX_ORIGINS")
    ?.split(",")
    .map((o) => o.trim().replace(/\/+$/, ""))
    .filter(Boolean) ?? ["ombrix://app", "http://ombrix.localhost", ...(development ? DEV_SERVER_ORIGINS : []), ownOrigin];
  return {
    host,
    port,
    dataDir: resolve(text(env, "OMBRIX_DATA_DIR") ?? "data"),
    databaseUrl: databaseUrlSetting(text(env, "OMBRIX_DATABASE_URL")),
    signingSecret: signingSecretSetting(text(env, "OMBRIX_SIGNING_SECRET")),
    webDir: resolve(text(env, "OMBRIX_WEB_DIR") ?? fileURLToPath(new URL("../../web/dist", import.meta.url))),
    development,
    accessTokenTtlSec: Math.max(1, intSetting(env, "OMBRIX_ACCESS_TOKEN_TTL", 900)),
    refreshTokenTtlSec: Math.max(60, intSetting(env, "OMBRIX_REFRESH_TOKEN_TTL", 30 * 24 * 3600)),
    refreshGraceMs: intSetting(env, "OMBRIX_REFRESH_GRACE_MS", 10_000),
    origins,
    publicUrl: (text(env, "OMBRIX_PUBLIC_URL") ?? ownOrigin).replace(/\/+$/, ""),
    smtpUrl: text(env, "OMBRIX_SMTP_URL") ?? null,
    mailFrom: text(env, "OMBRIX_MAIL_FROM") ?? "Ombrix <no-reply@ombrix.local>",
    demo: env.OMBRIX_DEMO === "1",
    metrics:
      text(env, "OMBRIX_METRICS_PORT") === undefined
        ? null
        : { host: text(env, "OMBRIX_METRICS_HOST") ?? "127.0.0.1", port: intSetting(env, "OMBRIX_METRICS_PORT", 0) },
    bodyLimit: intSetting(env, "OMBRIX_BODY_LIMIT", 1024 * 1024),
    uploadLimit: intSetting(env, "OMBRIX_UPLOAD_LIMIT", 50 * 1024 * 1024),
    argon2MemoryKib: Math.max(8, intSetting(env, "OMBRIX_ARGON2_MEMORY_KIB", 19 * 1024)),
    argon2TimeCost: Math.max(1, intSetting(env, "OMBRIX_ARGON2_TIME_COST", 2)),
    trustProxy: trustProxySetting(text(env, "OMBRIX_TRUST_PROXY")),
    idleTimeoutMs: Math.max(1, intSetting(env, "OMBRIX_IDLE_TIMEOUT_MS", 60_000)),
    headersTimeoutMs: Math.max(1, intSetting(env, "OMBRIX_HEADERS_TIMEOUT_MS", 30_000)),
    requestTimeoutMs: Math.max(1, intSetting(env, "OMBRIX_REQUEST_TIMEOUT_MS", 30 * 60_000)),
    stopGraceMs: intSetting(env, "OMBRIX_STOP_GRACE_MS", 5_000),
    rates: {
      messages: rateSetting(env, "OMBRIX_RATE_MESSAGES", { max: 60, windowSec: 60 }),
      reactions: rateSetting(env, "OMBRIX_RATE_REACTIONS", { max: 60, windowSec: 60 }),
      groups: rateSetting(env, "OMBRIX_RATE_GROUPS", { max: 20, windowSec: 3600 }),
      uploads: rateSetting(env, "OMBRIX_RATE_UPLOADS", { max: 60, windowSec: 600 }),
    },
    uploadQuotaBytes: intSetting(env, "OMBRIX_UPLOAD_QUOTA_BYTES", 2 * 1024 ** 3),
    redisUrl: redisSetting(text(env, "OMBRIX_REDIS_URL")),
    instanceName: text(env, "OMBRIX_INSTANCE_NAME") ?? `${hostname()}:${port}`,
  };
}
