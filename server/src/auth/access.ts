// Rules of sign-up codes and refresh tokens. Pure: decided from the stored rows and the clock.
import { timingSafeEqual } from "node:crypto";
import type { PendingRow, RefreshRow } from "../storage/index.ts";
import { sha256 } from "../util.ts";

export const CODE_ATTEMPTS = 5;

export const codeHash = (email: string, code: string) => sha256(`${email}:${code}`);

function sameText(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

/** Why a confirmation code is refused, or null when it is right (compared in constant time). */
export function codeRefusal(pending: PendingRow, code: string, now: number): "TOO_MANY_ATTEMPTS" | "CODE_EXPIRED" | "CODE_INVALID" | null {
  if (pending.attempts >= CODE_ATTEMPTS) return "TOO_MANY_ATTEMPTS";
  if (pending.code_expires_at <= now) return "CODE_EXPIRED";
  if (!sameText(pending.code_hash, codeHash(pending.email, code))) return "CODE_INVALID";
  return null;
}

/**
 * What presenting a refresh token means. A token that was already exchanged may be repeated within the
 * grace period (the client may have lost the answer, or two browser tabs share one cookie); later, its
 * use means it leaked.
 */
export function refreshVerdict(row: RefreshRow | undefined, now: number, graceMs: number): "invalid" | "leaked" | "repeat" | "fresh" {
  if (!row || row.expires_at <= now) return "invalid";
  if (row.rotated_at === null) return "fresh";
  return now - row.rotated_at > graceMs ? "leaked" : "repeat";
}
