import type { FastifyInstance, FastifyRequest } from "fastify";
import { createReadStream, createWriteStream, renameSync, rmSync, statSync } from "node:fs";
import { pipeline } from "node:stream/promises";
import { uploadQuerySchema } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { badRequest, HttpError, notFound, parse } from "../http/errors.ts";
import { requireCaller } from "../auth/sessions.ts";
import { userRate } from "../http/user-rates.ts";
import { checkUploadQuota } from "./quota.ts";
import { requireMember } from "../chats/views.ts";
import { attachmentRecord, fileUrl, type FileRow } from "../messages/views.ts";
import { newId, newToken } from "../util.ts";
import { contentDisposition, insertFile, kindOf, partialPath, safeFileName, servedType, storedPath } from "./storage.ts";

/**
 * An image the caller uploaded, as an absolute address (avatars are used without resolving). The address
 * comes from the configured public address, never from the request's Host: the stored address is shown to
 * everyone, and one forged request must not point their clients at another host.
 */
export function ownImage(ctx: Ctx, userId: string, fileId: string): string {
  const row = ctx.sql<FileRow>("SELECT * FROM files WHERE id = ? AND uploader_id = ?").get(fileId, userId);
  if (!row) throw notFound("Файл не найден", "FILE_NOT_FOUND");
  if (row.kind !== "image") throw badRequest("Нужно изображение", "NOT_AN_IMAGE");
  return `${ctx.config.publicUrl}/api${fileUrl(row)}`;
}

export function fileRoutes(http: FastifyInstance, ctx: Ctx): void {
  const uploadRate = userRate(ctx.config.rates.uploads, "Слишком много загрузок, попробуйте позже");

  http.post("/api/files", async (req, reply) => {
    const { userId } = requireCaller(ctx, req);
    const query = parse(uploadQuerySchema, req.query);
    if (query.chatId) requireMember(ctx, query.chatId, userId);
    if (!req.isMultipart()) throw badRequest("Ожидается файл (multipart/form-data)", "NOT_MULTIPART");
    checkUploadQuota(ctx, userId);
    uploadRate.spend(userId);
    const part = await req.file({ limits: { fileSize: ctx.config.uploadLimit, files: 1 } });
    if (!part || part.fieldname !== "file") throw badRequest("Нет части «file» с файлом", "NO_FILE");
    const key = newToken();
    const path = storedPath(ctx.config.dataDir, key)!;
    const partial = partialPath(ctx.config.dataDir, key)!;
    try {
      await pipeline(part.file, createWriteStream(partial, { mode: 0o600 }));
    } catch (error) {
      rmSync(partial, { force: true });
      throw error;
    }
    if (part.file.truncated) {
      rmSync(partial, { force: true });
      throw new HttpError(413, "Файл слишком большой", "FILE_TOO_LARGE");
    }
    const size = statSync(partial).size;
    const mimeType = part.mimetype || "application/octet-stream";
    const row: FileRow = {
      id: newId(),
      storage_key: key,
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
    // Renamed before the record is written: a crash in between leaves an unrecorded file, which the
    // start-up sweep removes, never a record without its file.
    renameSync(partial, path);
    try {
      insertFile(ctx, row);
    } catch (error) {
      rmSync(path, { force: true });
      throw error;
    }
    reply.code(201);
    return { attachment: attachmentRecord(row) };
  });

  // The address itself is the capability: a 43-character random key. The trailing name is cosmetic.
  const serve = async (req: FastifyRequest<{ Params: { key: string } }>, reply: import("fastify").FastifyReply) => {
    const row = ctx.sql<FileRow>("SELECT * FROM files WHERE storage_key = ?").get(req.params.key);
    const path = row ? storedPath(ctx.config.dataDir, row.storage_key) : null;
    if (!row || !path) throw notFound("Файл не найден", "FILE_NOT_FOUND");
    let size: number;
    try {
      size = statSync(path).size;
    } catch {
      throw notFound("Файл не найден", "FILE_NOT_FOUND");
    }
    const { contentType, inline } = servedType(row.mime_type);
    reply
      .header("Content-Type", contentType)
      .header("Content-Length", size)
      .header("Content-Disposition", contentDisposition(row.file_name, inline))
      .header("X-Content-Type-Options", "nosniff")
      .header("Content-Security-Policy", "default-src 'none'; sandbox")
      .header("Cache-Control", "private, max-age=31536000, immutable");
    return reply.send(createReadStream(path));
  };
  for (const prefix of ["/api/files", "/files"]) {
    http.get(`${prefix}/:key`, serve);
    http.get(`${prefix}/:key/*`, serve);
  }
}
