import type { MessagesRepo, NewMessage } from "../repos.ts";
import type { MessageRow, ReactionRow, ReaderRow, Viewing } from "../rows.ts";
import type { Sql } from "./database.ts";

/** The viewer is the statement's $2. */
const VISIBLE = "NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = $2)";
const lower = (expr: string) => `lower(${expr} COLLATE "und-x-icu")`;

/** `onSeq` hears of every chat sequence number the repository takes. */
export function pgMessages(sql: Sql, onSeq: (chatId: string, seq: number) => void): MessagesRepo {
  const one = async <R>(text: string, values: unknown[]) => (await sql<R>(text, values))[0];
  return {
    byId: (id) => one<MessageRow>("SELECT * FROM messages WHERE id = $1", [id]),
    byIds: async (ids) => (ids.length === 0 ? [] : sql<MessageRow>("SELECT * FROM messages WHERE id = ANY($1::text[])", [ids])),
    bySenderClientId: (senderId, clientId) =>
      one<MessageRow>("SELECT * FROM messages WHERE sender_id = $1 AND client_id = $2 AND system = 0", [senderId, clientId]),
    // One statement: the chat's row stays locked until the unit ends, so concurrent sends to one chat
    // take numbers one after the other, without gaps or repeats.
    async append(m: NewMessage, attachmentIds) {
      const [result] = await sql<{ row: MessageRow | null; revealed: string[] }>(
        `WITH seq AS (
           UPDATE chats SET last_seq = last_seq + 1, last_activity_at = $12 WHERE id = $2 RETURNING last_seq
         ), msg AS (
           INSERT INTO messages (id, chat_id, seq, sender_id, sender_name, type, text, client_id, reply_to_id, forwarded_from, system, created_at)
           SELECT $1, $2, seq.last_seq, $3, $4, $5, $6, $7, $8, $9, $10, $12 FROM seq RETURNING *
         ), attached AS (
           UPDATE files f SET message_id = msg.id, chat_id = msg.chat_id, position = a.n - 1
           FROM msg, unnest($11::text[]) WITH ORDINALITY AS a(id, n) WHERE f.id = a.id
         ), members AS (
           UPDATE chat_members cm SET hidden = 0,
             last_read_seq = CASE WHEN cm.user_id = msg.sender_id AND msg.system = 0 THEN GREATEST(cm.last_read_seq, msg.seq) ELSE cm.last_read_seq END
           FROM msg, chat_members before
           WHERE cm.chat_id = msg.chat_id AND before.chat_id = cm.chat_id AND before.user_id = cm.user_id
             AND (cm.hidden = 1 OR (cm.user_id = msg.sender_id AND msg.system = 0))
           RETURNING cm.user_id, before.hidden AS was_hidden
         )
         SELECT (SELECT row_to_json(msg) FROM msg) AS row, ARRAY(SELECT user_id FROM members WHERE was_hidden = 1) AS revealed`,
        [m.id, m.chat_id, m.sender_id, m.sender_name, m.type, m.text, m.client_id, m.reply_to_id, m.forwarded_from, m.system, attachmentIds, m.created_at],
      );
      if (!result?.row) throw new Error(`chat ${m.chat_id} vanished`);
      onSeq(m.chat_id, result.row.seq);
      return { row: result.row, revealedFor: result.revealed };
    },
    async edit(id, text, at) {
      await sql("UPDATE messages SET text = $2, edited_at = $3 WHERE id = $1", [id, text, at]);
    },
    async deleteForEveryone(id, at) {
      await Promise.all([
        sql("UPDATE messages SET text = NULL, deleted_at = $2, pinned_at = NULL WHERE id = $1", [id, at]),
        sql("DELETE FROM reactions WHERE message_id = $1", [id]),
        sql("DELETE FROM files WHERE message_id = $1", [id]),
      ]);
    },
    async setPinned(id, at) {
      await sql("UPDATE messages SET pinned_at = $2 WHERE id = $1", [id, at]);
    },
    async renameSender(senderId, name) {
      await sql("UPDATE messages SET sender_name = $2 WHERE sender_id = $1 AND system = 0", [senderId, name]);
    },
    sentBy: (userId) => sql<{ id: string; chat_id: string }>("SELECT id, chat_id FROM messages WHERE sender_id = $1 AND system = 0", [userId]),
    page: (q) =>
      sql<MessageRow>(
        `SELECT * FROM messages m WHERE m.chat_id = $1 AND m.seq > $3 AND m.seq < $4 AND ${VISIBLE}
         ORDER BY m.seq ${q.forward ? "ASC" : "DESC"} LIMIT $5`,
        [q.chatId, q.viewerId, q.after, q.before, q.limit],
      ),
    anyVisible: async (q) =>
      (
        await sql(`SELECT 1 FROM messages m WHERE m.chat_id = $1 AND m.seq > $3 AND m.seq < $4 AND ${VISIBLE} LIMIT 1`, [
          q.chatId,
          q.viewerId,
          q.after,
          q.before,
        ])
      ).length > 0,
    pinned: (chatId, viewerId, after) =>
      sql<MessageRow>(
        `SELECT * FROM messages m WHERE m.chat_id = $1 AND m.pinned_at IS NOT NULL AND m.deleted_at IS NULL
           AND m.seq > $3 AND ${VISIBLE} ORDER BY m.pinned_at DESC`,
        [chatId, viewerId, after],
      ),
    search: (q) =>
      sql<MessageRow>(
        `SELECT m.* FROM messages m JOIN chat_members cm ON cm.chat_id = m.chat_id AND cm.user_id = $2
         WHERE cm.hidden = 0 AND m.seq > cm.cleared_seq AND m.deleted_at IS NULL AND m.system = 0
           AND ${lower("m.text")} LIKE ${lower("$1")} AND ($3::text IS NULL OR m.chat_id = $3) AND ${VISIBLE}
         ORDER BY m.created_at DESC, m.seq DESC LIMIT $4`,
        [q.pattern, q.viewerId, q.chatId, q.limit],
      ),
    async lastVisible(list: readonly Viewing[]) {
      const found = new Map<string, MessageRow>();
      if (list.length === 0) return found;
      const rows = await sql<MessageRow & { viewer_id: string }>(
        `SELECT x.*, cm.user_id AS viewer_id FROM unnest($1::text[], $2::text[]) AS v(chat_id, user_id)
         JOIN chat_members cm ON cm.chat_id = v.chat_id AND cm.user_id = v.user_id
         JOIN LATERAL (
           SELECT m.* FROM messages m WHERE m.chat_id = cm.chat_id AND m.seq > cm.cleared_seq
             AND NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = cm.user_id)
           ORDER BY m.seq DESC LIMIT 1) x ON TRUE`,
        [list.map((v) => v.chatId), list.map((v) => v.userId)],
      );
      for (const { viewer_id, ...row } of rows) found.set(`${row.chat_id}:${viewer_id}`, row);
      return found;
    },
    hiddenFor: async (messageId) =>
      new Set((await sql<{ user_id: string }>("SELECT user_id FROM hidden_messages WHERE message_id = $1", [messageId])).map((r) => r.user_id)),
    async hideFor(userId, messageId) {
      await sql("INSERT INTO hidden_messages (user_id, message_id) VALUES ($1, $2) ON CONFLICT DO NOTHING", [userId, messageId]);
    },
    reactionsOf: async (ids) =>
      ids.length === 0
        ? []
        : sql<ReactionRow>("SELECT message_id, user_id, emoji FROM reactions WHERE message_id = ANY($1::text[]) ORDER BY created_at", [ids]),
    // One statement: a reaction that was there goes, else it is added (a concurrent toggle of the same one
    // waits on the row and then sees it).
    async toggleReaction(messageId, userId, emoji, at) {
      await sql(
        `WITH gone AS (DELETE FROM reactions WHERE message_id = $1 AND user_id = $2 AND emoji = $3 RETURNING 1)
         INSERT INTO reactions (message_id, user_id, emoji, created_at) SELECT $1, $2, $3, $4 WHERE NOT EXISTS (SELECT 1 FROM gone)
         ON CONFLICT DO NOTHING`,
        [messageId, userId, emoji, at],
      );
    },
    readersOf: async (ids) =>
      ids.length === 0
        ? []
        : sql<ReaderRow>(
            `SELECT m.chat_id, m.user_id, m.last_read_seq FROM chat_members m JOIN users u ON u.id = m.user_id
             WHERE m.chat_id = ANY($1::text[]) AND u.read_receipts = 1`,
            [ids],
          ),
  };
}
