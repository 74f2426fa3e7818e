import { createHash, randomBytes } from "node:crypto";

/** Opaque identifier: 20 random characters, URL-safe. */
export function newId(): string {
  return randomBytes(15).toString("base64url");
}

/** Unguessable token text (43 characters). */
export function newToken(): string {
  return randomBytes(32).toString("base64url");
}

export function sha256(text: string): string {
  return createHash("sha256").update(text).digest("base64url");
}

export function iso(ms: number): string;
export function iso(ms: number | null | undefined): string | null;
export function iso(ms: number | null | undefined): string | null {
  return ms === null || ms === undefined ? null : new Date(ms).toISOString();
}

/** The key of a pair of people, the same whichever comes first (a direct chat's key). */
export function pairKey(a: string, b: string): string {
  return a < b ? `${a}:${b}` : `${b}:${a}`;
}
