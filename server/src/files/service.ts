import type { Readable } from "node:stream";
import type { Attachment } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import type { FileRow, Repos } from "../storage/index.ts";
import { badRequest, HttpError, notFound } from "../http/errors.ts";
import { userRate } from "../http/user-rates.ts";
import { say } from "../texts/catalogue.ts";
import { newId, newToken } from "../util.ts";
import { requireMember } from "../chats/service.ts";
import { avatarRefusal } from "./access.ts";
import { attachmentRecord, fileUrl } from "./records.ts";
import { kindOf, safeFileName } from "./disk.ts";
import type { StoredFile } from "./store.ts";

export { attachmentRecord } from "./records.ts";
export { attachRefusal } from "./access.ts";
export { ORPHAN_AGE_MS } from "./disk.ts";

const DAY_MS = 24 * 3600_000;
const ABANDONED_AFTER_MS = 24 * 3600_000;

/** A file part of a multipart upload as it arrives. */
export interface IncomingFile {
  fieldname: string;
  filename: string;
  mimetype: string;
  file: Readable & { truncated?: boolean };
}

/**
 * An image the caller uploaded, as an absolute address (avatars are used without resolving). The address
 * comes from the configured public address, never from the request's Host: the stored address is shown to
 * everyone, and one forged request must not point their clients at another host.
 */
export async function ownImageUrl(ctx: Ctx, repos: Repos, userId: string, fileId: string): Promise<string> {
  const row = await repos.files.byId(fileId);
  const refusal = avatarRefusal(row, userId);
  if (refusal === "FILE_NOT_FOUND") throw notFound(say("fileNotFound"), "FILE_NOT_FOUND");
  if (refusal === "NOT_AN_IMAGE") throw badRequest(say("imageRequired"), "NOT_AN_IMAGE");
  return `${ctx.config.publicUrl}/api${fileUrl(row!)}`;
}

/** Removes stored files whose records are gone (after the unit that removed them committed). */
export function removeFiles(ctx: Ctx, keys: readonly string[]): void {
  ctx.files.remove(keys);
}

/**
 * Copies of a message's files for its forward, so that deleting either message never takes the other's
 * files with it. The copies have no records yet: the send records them with the message, or removes
 * them when it fails.
 */
export async function copyFilesForForward(ctx: Ctx, sources: FileRow[], ownerId: string, chatId: string): Promise<FileRow[]> {
  const copies: FileRow[] = [];
  for (const source of sources) {
    const key = await ctx.files.copy(source.storage_key);
    if (key) copies.push({ ...source, id: newId(), storage_key: key, uploader_id: ownerId, chat_id: chatId, message_id: null, created_at: Date.now() });
  }
  return copies;
}

export function fileService(ctx: Ctx) {
  const uploadRate = userRate(ctx.limiters, "uploads", ctx.config.rates.uploads, say("tooManyUploads"));

  /**
   * Refuses an upload once the user's files of the last 24 hours reach the configured volume. The check
   * comes before the body is read, so the last upload of a day may go over by at most one file.
   */
  const checkQuota = async (repos: Repos, userId: string) => {
    const quota = ctx.config.uploadQuotaBytes;
    if (quota === 0) return;
    if ((await repos.files.uploadedSince(userId, Date.now() - DAY_MS)) >= quota) {
      throw new HttpError(429, say("uploadQuota"), "UPLOAD_QUOTA");
    }
  };

  return {
    async upload(
      userId: string,
      query: { chatId?: string; durationSec?: number },
      isMultipart: boolean,
      receive: () => Promise<IncomingFile | undefined>,
    ): Promise<Attachment> {
      await ctx.unit(async (repos) => {
        if (query.chatId) await requireMember(repos, query.chatId, userId);
        if (!isMultipart) throw badRequest(say("notMultipart"), "NOT_MULTIPART");
        await checkQuota(repos, userId);
      });
      await uploadRate.spend(userId);
      const part = await receive();
      if (!part || part.fieldname !== "file") throw badRequest(say("noFilePart"), "NO_FILE");
      const storageKey = newToken();
      // Stored before the record is written: a crash in between leaves an unrecorded file, which the
      // sweep removes, never a record without its file.
      const size = await ctx.files.put(storageKey, part.file, () => {
        if (part.file.truncated) throw new HttpError(413, say("fileTooLarge"), "FILE_TOO_LARGE");
      });
      const mimeType = part.mimetype || "application/octet-stream";
      const row: FileRow = {
        id: newId(),
        storage_key: storageKey,
        uploader_id: userId,
        chat_id: query.chatId ?? null,
        message_id: null,
        position: 0,
        kind: kindOf(mimeType, query.durationSec),
        mime_type: mimeType,
        file_name: safeFileName(part.filename),
        size,
        duration_sec: query.durationSec ?? null,
        created_at: Date.now(),
      };
      try {
        await ctx.unit((repos) => repos.files.insert(row));
      } catch (error) {
        ctx.files.remove([storageKey]);
        throw error;
      }
      ctx.metrics.uploaded(row.size);
      return attachmentRecord(row);
    },

    /** The stored file behind an address (the address itself is the capability), or 404. */
    async open(storageKey: string): Promise<{ row: FileRow; file: StoredFile }> {
      const row = await ctx.unit((repos) => repos.files.byKey(storageKey));
      const file = row ? await ctx.files.open(row.storage_key) : null;
      if (!row || !file) throw notFound(say("fileNotFound"), "FILE_NOT_FOUND");
      return { row, file };
    },
  };
}

export type FileService = ReturnType<typeof fileService>;

/**
 * Removes uploads that were never sent and are not an avatar, a day after their upload; clients upload
 * before sending, so abandoned drafts would otherwise stay forever. Returns how many were removed.
 */
export async function sweepAbandonedUploads(ctx: Ctx, now = Date.now()): Promise<number> {
  const stale = await ctx.unit(async (repos) => {
    const found = await repos.files.abandoned(now - ABANDONED_AFTER_MS);
    await repos.files.deleteMany(found.map((f) => f.id));
    return found;
  });
  removeFiles(ctx, stale.map((f) => f.storage_key));
  return stale.length;
}

/**
 * Removes what no record points to: temporary files of cut-off uploads, and stored files whose record
 * was never written (a crash between the rename and the insert). Returns how many were removed.
 */
export async function sweepOrphanFiles(ctx: Ctx, now = Date.now()): Promise<number> {
  const aged = ctx.files.aged(now);
  const orphans = await ctx.unit(async (repos) => {
    const found = [];
    for (const file of aged) if (file.partial || !(await repos.files.keyKnown(file.key))) found.push(file);
    return found;
  });
  for (const file of orphans) ctx.files.removeAged(file);
  return orphans.length;
}
