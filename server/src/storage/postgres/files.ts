import type { FilesRepo } from "../repos.ts";
import type { FileRow } from "../rows.ts";
import type { Sql } from "./database.ts";

export function pgFiles(sql: Sql): FilesRepo {
  const one = async <R>(text: string, values: unknown[]) => (await sql<R>(text, values))[0];
  const keys = async (text: string, value: string) => (await sql<{ storage_key: string }>(text, [value])).map((r) => r.storage_key);
  return {
    async insert(f) {
      await sql(
        `INSERT INTO files (id, storage_key, uploader_id, chat_id, message_id, position, kind, mime_type, file_name, size, duration_sec, created_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)`,
        [f.id, f.storage_key, f.uploader_id, f.chat_id, f.message_id, f.position, f.kind, f.mime_type, f.file_name, f.size, f.duration_sec, f.created_at],
      );
    },
    byId: (id) => one<FileRow>("SELECT * FROM files WHERE id = $1", [id]),
    byKey: (key) => one<FileRow>("SELECT * FROM files WHERE storage_key = $1", [key]),
    ofMessages: async (ids) =>
      ids.length === 0 ? [] : sql<FileRow>("SELECT * FROM files WHERE message_id = ANY($1::text[]) ORDER BY position", [ids]),
    mediaOf: (chatId, viewerId, after) =>
      sql<FileRow>(
        `SELECT f.* FROM files f JOIN messages m ON m.id = f.message_id
         WHERE m.chat_id = $1 AND m.seq > $2 AND m.deleted_at IS NULL
           AND NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = $3)
         ORDER BY m.seq DESC, f.position`,
        [chatId, after, viewerId],
      ),
    async attach(fileId, messageId, chatId, position) {
      await sql("UPDATE files SET message_id = $2, chat_id = $3, position = $4 WHERE id = $1", [fileId, messageId, chatId, position]);
    },
    keysOfMessage: (id) => keys("SELECT storage_key FROM files WHERE message_id = $1", id),
    keysOfChat: (id) => keys("SELECT storage_key FROM files WHERE chat_id = $1", id),
    keysOfUploader: (id) => keys("SELECT storage_key FROM files WHERE uploader_id = $1", id),
    uploadedSince: async (userId, since) =>
      (await one<{ bytes: number }>("SELECT COALESCE(SUM(size), 0)::bigint AS bytes FROM files WHERE uploader_id = $1 AND created_at > $2", [userId, since]))
        ?.bytes ?? 0,
    abandoned: (before) =>
      sql<{ id: string; storage_key: string }>(
        `SELECT f.id, f.storage_key FROM files f
         WHERE f.message_id IS NULL AND f.created_at < $1
           AND NOT EXISTS (SELECT 1 FROM users u WHERE u.avatar_url LIKE '%/' || f.storage_key || '/%')
           AND NOT EXISTS (SELECT 1 FROM chats c WHERE c.avatar_url LIKE '%/' || f.storage_key || '/%')`,
        [before],
      ),
    async deleteMany(ids) {
      if (ids.length > 0) await sql("DELETE FROM files WHERE id = ANY($1::text[])", [ids]);
    },
    keyKnown: async (key) => (await sql("SELECT 1 FROM files WHERE storage_key = $1", [key])).length > 0,
  };
}
