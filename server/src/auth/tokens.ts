import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Storage } from "../storage/index.ts";

/** The signing secret is made on first start and kept in the data folder, readable by the owner only. */
export function loadSigningSecret(dataDir: string): Buffer {
  const file = join(dataDir, "signing-secret");
  if (existsSync(file)) {
    const stored = Buffer.from(readFileSync(file, "utf8").trim(), "base64url");
    if (stored.length >= 32) return stored;
  }
  const secret = randomBytes(48);
  writeFileSync(file, secret.toString("base64url"), { mode: 0o600 });
  return secret;
}

/**
 * The secret every server of a cluster signs with: the setting, else the one kept in the shared database
 * (made by the first server to start), else the data folder's own.
 */
export async function signingSecret(setting: string | null, dataDir: string, storage: Storage): Promise<Buffer> {
  if (setting) return Buffer.from(setting, "utf8");
  const shared = await storage.sharedValue("signing-secret", () => randomBytes(48).toString("base64url"));
  return shared === null ? loadSigningSecret(dataDir) : Buffer.from(shared, "base64url");
}

export interface AccessClaims {
  userId: string;
  sessionId: string;
  expiresAt: number;
}

/** Compact signed access token: base64url(JSON claims) "." HMAC-SHA256. */
export class AccessTokens {
  constructor(
    private readonly secret: Buffer,
    private readonly ttlSec: number,
  ) {}

  issue(userId: string, sessionId: string, now = Date.now()): string {
    const body = Buffer.from(JSON.stringify({ u: userId, s: sessionId, e: now + this.ttlSec * 1000 })).toString("base64url");
    return `${body}.${this.sign(body)}`;
  }

  /** The claims of a valid, unexpired token, or null. */
  read(token: string, now = Date.now()): AccessClaims | null {
    const dot = token.indexOf(".");
    if (dot <= 0 || token.length > 1024) return null;
    const body = token.slice(0, dot);
    const given = Buffer.from(token.slice(dot + 1), "base64url");
    const expected = Buffer.from(this.sign(body), "base64url");
    if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
    try {
      const claims = JSON.parse(Buffer.from(body, "base64url").toString("utf8")) as { u?: unknown; s?: unknown; e?: unknown };
      if (typeof claims.u !== "string" || typeof claims.s !== "string" || typeof claims.e !== "number") return null;
      if (claims.e <= now) return null;
      return { userId: claims.u, sessionId: claims.s, expiresAt: claims.e };
    } catch {
      return null;
    }
  }

  private sign(body: string): string {
    return createHmac("sha256", this.secret).update(body).digest("base64url");
  }
}
