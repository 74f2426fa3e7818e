import { copyFileSync, mkdirSync, readdirSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { cleanName, hasVisibleText } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import type { FileRow } from "../messages/views.ts";
import { newId, newToken } from "../util.ts";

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

export function removeStoredFiles(ctx: Ctx, keys: string[]): void {
  for (const key of keys) {
    const path = storedPath(ctx.config.dataDir, key);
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

export function insertFile(ctx: Ctx, row: FileRow): void {
  ctx
    .sql(
      `INSERT INTO files (id, storage_key, uploader_id, chat_id, message_id, position, kind, mime_type, file_name, size, duration_sec, created_at)
       VALUES (@id, @storage_key, @uploader_id, @chat_id, @message_id, @position, @kind, @mime_type, @file_name, @size, @duration_sec, @created_at)`,
    )
    .run(row);
}

/**
 * A forwarded message gets its own copies of the original's files, so that deleting either message
 * never takes the other's files with it.
 */
export function copyFilesOfMessage(ctx: Ctx, messageId: string, ownerId: string, chatId: string): FileRow[] {
  const sources = ctx.sql<FileRow>("SELECT * FROM files WHERE message_id = ? ORDER BY position").all(messageId);
  return sources.flatMap((source) => {
    const from = storedPath(ctx.config.dataDir, source.storage_key);
    const key = newToken();
    const to = storedPath(ctx.config.dataDir, key);
    if (!from || !to) return [];
    try {
      copyFileSync(from, to);
    } catch {
      return [];
    }
    const copy: FileRow = { ...source, id: newId(), storage_key: key, uploader_id: ownerId, chat_id: chatId, message_id: null, created_at: Date.now() };
    insertFile(ctx, copy);
    return [copy];
  });
}

const ABANDONED_AFTER_MS = 24 * 3600_000;

/**
 * Removes uploads that were never sent and are not an avatar, a day after their upload; clients upload
 * before sending, so abandoned drafts would otherwise stay forever. Returns how many were removed.
 */
export function sweepAbandonedUploads(ctx: Ctx, now = Date.now()): number {
  const stale = ctx
    .sql<{ id: string; storage_key: string }>(
      `SELECT f.id, f.storage_key FROM files f
       WHERE f.message_id IS NULL AND f.created_at < ?
         AND NOT EXISTS (SELECT 1 FROM users u WHERE u.avatar_url LIKE '%/' || f.storage_key || '/%')
         AND NOT EXISTS (SELECT 1 FROM chats c WHERE c.avatar_url LIKE '%/' || f.storage_key || '/%')`,
    )
    .all(now - ABANDONED_AFTER_MS);
  ctx.tx(() => {
    for (const file of stale) ctx.sql("DELETE FROM files WHERE id = ?").run(file.id);
  });
  removeStoredFiles(ctx, stale.map((f) => f.storage_key));
  return stale.length;
}

/** Unrecorded files younger than this may belong to an upload that is just being recorded. */
export const ORPHAN_AGE_MS = 15 * 60_000;

/**
 * Removes what no record points to: temporary files of cut-off uploads, and stored files whose record
 * was never written (a crash between the rename and the insert). Returns how many were removed.
 */
export function sweepOrphanFiles(ctx: Ctx, now = Date.now()): number {
  const dir = filesDir(ctx.config.dataDir);
  const known = ctx.sql<{ id: string }>("SELECT id FROM files WHERE storage_key = ?");
  let removed = 0;
  for (const name of readdirSync(dir)) {
    const partial = name.endsWith(PARTIAL_SUFFIX);
    const key = partial ? name.slice(0, -PARTIAL_SUFFIX.length) : name;
    // Only our own names: anything else in the folder was put there by someone else.
    if (!KEY_PATTERN.test(key)) continue;
    if (!partial && known.get(key)) continue;
    const path = join(dir, name);
    let modified: number;
    try {
      modified = statSync(path).mtimeMs;
    } catch {
      continue;
    }
    if (now - modified < ORPHAN_AGE_MS) continue;
    rmSync(path, { force: true });
    removed += 1;
  }
  return removed;
}
