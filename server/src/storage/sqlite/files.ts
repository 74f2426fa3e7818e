import type { Db } from "./database.ts";
import type { FilesRepo } from "../repos.ts";
import type { FileRow } from "../rows.ts";

const IN_LIST = "(SELECT value FROM json_each(?))";

export function sqliteFiles(db: Db): FilesRepo {
  const s = {
    insert: db.prepare(
      `INSERT INTO files (id, storage_key, uploader_id, chat_id, message_id, position, kind, mime_type, file_name, size, duration_sec, created_at)
       VALUES (@id, @storage_key, @uploader_id, @chat_id, @message_id, @position, @kind, @mime_type, @file_name, @size, @duration_sec, @created_at)`,
    ),
    byId: db.prepare<[string], FileRow>("SELECT * FROM files WHERE id = ?"),
    byKey: db.prepare<[string], FileRow>("SELECT * FROM files WHERE storage_key = ?"),
    ofMessages: db.prepare<[string], FileRow>(`SELECT * FROM files WHERE message_id IN ${IN_LIST} ORDER BY position`),
    media: db.prepare<[string, number, string], FileRow>(
      `SELECT f.* FROM files f JOIN messages m ON m.id = f.message_id
       WHERE m.chat_id = ? AND m.seq > ? AND m.deleted_at IS NULL
         AND NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = ?)
       ORDER BY m.seq DESC, f.position`,
    ),
    attach: db.prepare("UPDATE files SET message_id = ?, chat_id = ?, position = ? WHERE id = ?"),
    keysOfMessage: db.prepare<[string], { storage_key: string }>("SELECT storage_key FROM files WHERE message_id = ?"),
    keysOfChat: db.prepare<[string], { storage_key: string }>("SELECT storage_key FROM files WHERE chat_id = ?"),
    keysOfUploader: db.prepare<[string], { storage_key: string }>("SELECT storage_key FROM files WHERE uploader_id = ?"),
    uploaded: db.prepare<[string, number], { bytes: number | null }>("SELECT SUM(size) AS bytes FROM files WHERE uploader_id = ? AND created_at > ?"),
    abandoned: db.prepare<[number], { id: string; storage_key: string }>(
      `SELECT f.id, f.storage_key FROM files f
       WHERE f.message_id IS NULL AND f.created_at < ?
         AND NOT EXISTS (SELECT 1 FROM users u WHERE u.avatar_url LIKE '%/' || f.storage_key || '/%')
         AND NOT EXISTS (SELECT 1 FROM chats c WHERE c.avatar_url LIKE '%/' || f.storage_key || '/%')`,
    ),
    deleteMany: db.prepare(`DELETE FROM files WHERE id IN ${IN_LIST}`),
    known: db.prepare<[string]>("SELECT 1 FROM files WHERE storage_key = ?"),
  };
  const keys = (rows: { storage_key: string }[]) => rows.map((r) => r.storage_key);
  return {
    async insert(row) {
      s.insert.run(row);
    },
    byId: async (id) => s.byId.get(id),
    byKey: async (key) => s.byKey.get(key),
    ofMessages: async (list) => (list.length === 0 ? [] : s.ofMessages.all(JSON.stringify(list))),
    mediaOf: async (chatId, viewerId, after) => s.media.all(chatId, after, viewerId),
    async attach(fileId, messageId, chatId, position) {
      s.attach.run(messageId, chatId, position, fileId);
    },
    keysOfMessage: async (id) => keys(s.keysOfMessage.all(id)),
    keysOfChat: async (id) => keys(s.keysOfChat.all(id)),
    keysOfUploader: async (id) => keys(s.keysOfUploader.all(id)),
    uploadedSince: async (userId, since) => s.uploaded.get(userId, since)?.bytes ?? 0,
    abandoned: async (before) => s.abandoned.all(before),
    async deleteMany(list) {
      if (list.length > 0) s.deleteMany.run(JSON.stringify(list));
    },
    keyKnown: async (key) => s.known.get(key) !== undefined,
  };
}
