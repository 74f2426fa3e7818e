import { mkdirSync, readdirSync, rmSync, statSync } from "node:fs";
import { copyFile } from "node:fs/promises";
import { join } from "node:path";
import { cleanName, hasVisibleText } from "@ombrix/protocol";
import { newToken } from "../util.ts";

const KEY_PATTERN = /^[A-Za-z0-9_-]{43}$/;

export function filesDir(dataDir: string): string {
  const dir = join(dataDir, "files");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/**
 * Where a stored file lives. Only server-made keys (43 URL-safe characters) are accepted, so no name
 * coming from a request can point outside the storage folder.
 */
export function storedPath(dataDir: string, key: string): string | null {
  return KEY_PATTERN.test(key) ? join(dataDir, "files", key) : null;
}

/**
 * Where an upload streams before its record exists. Only a finished upload is renamed to its key, so
 * a crash mid-upload leaves a temporary file that the start-up sweep recognises.
 */
export function partialPath(dataDir: string, key: string): string | null {
  const path = storedPath(dataDir, key);
  return path && `${path}${PARTIAL_SUFFIX}`;
}
const PARTIAL_SUFFIX = ".part";

export function removeStoredFiles(dataDir: string, keys: readonly string[]): void {
  for (const key of keys) {
    const path = storedPath(dataDir, key);
    if (path) rmSync(path, { force: true });
  }
}

/** Kind of an attachment from its media type; audio with a duration is a voice message. */
export function kindOf(mimeType: string, durationSec: number | undefined): string {
  const type = mimeType.toLowerCase();
  if (type.startsWith("image/")) return "image";
  if (type.startsWith("video/")) return "video";
  if (type.startsWith("audio/")) return durationSec !== undefined ? "voice" : "audio";
  return "file";
}

// Types a browser may show inline from our origin; everything else is served as a download so an
// uploaded page or script can never run with the site's rights.
const INLINE_TYPES = new Set([
  "image/png", "image/jpeg", "image/gif", "image/webp", "image/avif", "image/bmp",
  "video/mp4", "video/webm", "video/ogg", "video/quicktime",
  "audio/mpeg", "audio/ogg", "audio/webm", "audio/wav", "audio/x-wav", "audio/mp4", "audio/aac", "audio/flac",
  "application/pdf", "text/plain",
]);

export function servedType(mimeType: string): { contentType: string; inline: boolean } {
  const base = mimeType.toLowerCase().split(";")[0]?.trim() ?? "";
  if (INLINE_TYPES.has(base)) return { contentType: base === "text/plain" ? "text/plain; charset=utf-8" : base, inline: true };
  return { contentType: "application/octet-stream", inline: false };
}

/**
 * A file name safe to store and to offer as a download name: no folders, quotes, controls, or
 * characters that reorder or hide parts of the name.
 */
export function safeFileName(name: string | undefined): string {
  const base = (name ?? "").split(/[\\/]/).pop() ?? "";
  const cleaned = cleanName(base)
    .replace(/["<>|:*?]/g, "_")
    .replace(/^\.+/, "")
    .trim()
    .slice(0, 200);
  return hasVisibleText(cleaned) ? cleaned : "file";
}

export function contentDisposition(fileName: string, inline: boolean): string {
  const ascii = fileName.replace(/[^\x20-\x7e]/g, "_").replace(/["\\]/g, "_");
  return `${inline ? "inline" : "attachment"}; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(fileName)}`;
}

/**
 * A copy of a stored file under a new key, or null when the original is gone. Asynchronous: a forward may
 * copy several large files, and the event loop keeps serving meanwhile.
 */
export async function copyStoredFile(dataDir: string, key: string): Promise<string | null> {
  const from = storedPath(dataDir, key);
  const copyKey = newToken();
  const to = storedPath(dataDir, copyKey);
  if (!from || !to) return null;
  try {
    await copyFile(from, to);
    return copyKey;
  } catch {
    rmSync(to, { force: true });
    return null;
  }
}

/** Unrecorded files younger than this may belong to an upload that is just being recorded. */
export const ORPHAN_AGE_MS = 15 * 60_000;

export interface AgedFile {
  path: string;
  key: string;
  /** A temporary file of an upload that never finished. */
  partial: boolean;
}

/**
 * Files of the folder named as this server names them (anything else was put there by someone else)
 * and untouched for `ORPHAN_AGE_MS`: the candidates for removal when no record names them.
 */
export function agedFiles(dataDir: string, now: number): AgedFile[] {
  const dir = filesDir(dataDir);
  const found: AgedFile[] = [];
  for (const name of readdirSync(dir)) {
    const partial = name.endsWith(PARTIAL_SUFFIX);
    const key = partial ? name.slice(0, -PARTIAL_SUFFIX.length) : name;
    if (!KEY_PATTERN.test(key)) continue;
    const path = join(dir, name);
    try {
      if (now - statSync(path).mtimeMs < ORPHAN_AGE_MS) continue;
    } catch {
      continue;
    }
    found.push({ path, key, partial });
  }
  return found;
}
