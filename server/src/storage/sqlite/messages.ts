import type { Db } from "./database.ts";
import type { MessagesRepo, NewMessage } from "../repos.ts";
import type { MessageRow, ReactionRow, ReaderRow, Viewing } from "../rows.ts";

const IN_LIST = "(SELECT value FROM json_each(?))";
const VISIBLE = "NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = @viewer)";

export function sqliteMessages(db: Db): MessagesRepo {
  const s = {
    byId: db.prepare<[string], MessageRow>("SELECT * FROM messages WHERE id = ?"),
    byIds: db.prepare<[string], MessageRow>(`SELECT * FROM messages WHERE id IN ${IN_LIST}`),
    byClientId: db.prepare<[string, string], MessageRow>("SELECT * FROM messages WHERE sender_id = ? AND client_id = ? AND system = 0"),
    nextSeq: db.prepare<[number, string], { last_seq: number }>("UPDATE chats SET last_seq = last_seq + 1, last_activity_at = ? WHERE id = ? RETURNING last_seq"),
    attach: db.prepare("UPDATE files SET message_id = ?, chat_id = ?, position = ? WHERE id = ?"),
    readMark: db.prepare("UPDATE chat_members SET last_read_seq = MAX(last_read_seq, ?) WHERE chat_id = ? AND user_id = ?"),
    showAll: db.prepare<[string], { user_id: string }>("UPDATE chat_members SET hidden = 0 WHERE chat_id = ? AND hidden = 1 RETURNING user_id"),
    insert: db.prepare<NewMessage & { seq: number }, MessageRow>(
      `INSERT INTO messages (id, chat_id, seq, sender_id, sender_name, type, text, client_id, reply_to_id, forwarded_from, system, created_at)
       VALUES (@id, @chat_id, @seq, @sender_id, @sender_name, @type, @text, @client_id, @reply_to_id, @forwarded_from, @system, @created_at) RETURNING *`,
    ),
    edit: db.prepare("UPDATE messages SET text = ?, edited_at = ? WHERE id = ?"),
    tombstone: db.prepare("UPDATE messages SET text = NULL, deleted_at = ?, pinned_at = NULL WHERE id = ?"),
    dropReactions: db.prepare("DELETE FROM reactions WHERE message_id = ?"),
    dropFiles: db.prepare("DELETE FROM files WHERE message_id = ?"),
    pin: db.prepare("UPDATE messages SET pinned_at = ? WHERE id = ?"),
    rename: db.prepare("UPDATE messages SET sender_name = ? WHERE sender_id = ? AND system = 0"),
    sentBy: db.prepare<[string], { id: string; chat_id: string }>("SELECT id, chat_id FROM messages WHERE sender_id = ? AND system = 0"),
    pageBack: db.prepare<{ chat: string; viewer: string; floor: number; before: number; limit: number }, MessageRow>(
      `SELECT * FROM messages m WHERE m.chat_id = @chat AND m.seq > @floor AND m.seq < @before AND ${VISIBLE} ORDER BY m.seq DESC LIMIT @limit`,
    ),
    pageForward: db.prepare<{ chat: string; viewer: string; floor: number; before: number; limit: number }, MessageRow>(
      `SELECT * FROM messages m WHERE m.chat_id = @chat AND m.seq > @floor AND m.seq < @before AND ${VISIBLE} ORDER BY m.seq ASC LIMIT @limit`,
    ),
    anyVisible: db.prepare<{ chat: string; viewer: string; floor: number; before: number }>(
      `SELECT 1 FROM messages m WHERE m.chat_id = @chat AND m.seq > @floor AND m.seq < @before AND ${VISIBLE} LIMIT 1`,
    ),
    pinned: db.prepare<{ chat: string; viewer: string; cleared: number }, MessageRow>(
      `SELECT * FROM messages m WHERE m.chat_id = @chat AND m.pinned_at IS NOT NULL AND m.deleted_at IS NULL
         AND m.seq > @cleared AND ${VISIBLE} ORDER BY m.pinned_at DESC`,
    ),
    search: db.prepare<{ viewer: string; pattern: string; chat: string | null; limit: number }, MessageRow>(
      `SELECT m.* FROM messages m JOIN chat_members cm ON cm.chat_id = m.chat_id AND cm.user_id = @viewer
       WHERE cm.hidden = 0 AND m.seq > cm.cleared_seq AND m.deleted_at IS NULL AND m.system = 0
         AND ulower(m.text) LIKE ulower(@pattern) ESCAPE '\\' AND (@chat IS NULL OR m.chat_id = @chat) AND ${VISIBLE}
       ORDER BY m.created_at DESC, m.seq DESC LIMIT @limit`,
    ),
    lastVisible: db.prepare<[string], MessageRow & { viewer_id: string }>(
      `WITH viewings AS (SELECT json_extract(value, '$[0]') AS chat_id, json_extract(value, '$[1]') AS user_id FROM json_each(?))
       SELECT x.*, cm.user_id AS viewer_id FROM viewings v
       JOIN chat_members cm ON cm.chat_id = v.chat_id AND cm.user_id = v.user_id
       JOIN messages x ON x.id = (
         SELECT m.id FROM messages m WHERE m.chat_id = cm.chat_id AND m.seq > cm.cleared_seq
           AND NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = cm.user_id)
         ORDER BY m.seq DESC LIMIT 1)`,
    ),
    hiddenFor: db.prepare<[string], { user_id: string }>("SELECT user_id FROM hidden_messages WHERE message_id = ?"),
    hide: db.prepare("INSERT OR IGNORE INTO hidden_messages (user_id, message_id) VALUES (?, ?)"),
    reactions: db.prepare<[string], ReactionRow>(
      `SELECT message_id, user_id, emoji FROM reactions WHERE message_id IN ${IN_LIST} ORDER BY created_at`,
    ),
    unreact: db.prepare("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?"),
    react: db.prepare("INSERT INTO reactions (message_id, user_id, emoji, created_at) VALUES (?, ?, ?, ?)"),
    readers: db.prepare<[string], ReaderRow>(
      `SELECT m.chat_id, m.user_id, m.last_read_seq FROM chat_members m JOIN users u ON u.id = m.user_id
       WHERE m.chat_id IN ${IN_LIST} AND u.read_receipts = 1`,
    ),
  };
  const json = (list: readonly string[]) => JSON.stringify(list);
  return {
    byId: async (id) => s.byId.get(id),
    byIds: async (list) => (list.length === 0 ? [] : s.byIds.all(json(list))),
    bySenderClientId: async (senderId, clientId) => s.byClientId.get(senderId, clientId),
    async append(message, attachmentIds) {
      const seq = s.nextSeq.get(message.created_at, message.chat_id)?.last_seq;
      if (seq === undefined) throw new Error(`chat ${message.chat_id} vanished`);
      const row = s.insert.get({ ...message, seq });
      if (!row) throw new Error("stored message missing");
      attachmentIds.forEach((fileId, position) => s.attach.run(row.id, row.chat_id, position, fileId));
      if (!row.system) s.readMark.run(seq, row.chat_id, row.sender_id);
      return { row, revealedFor: s.showAll.all(row.chat_id).map((r) => r.user_id) };
    },
    async edit(id, text, at) {
      s.edit.run(text, at, id);
    },
    async deleteForEveryone(id, at) {
      s.tombstone.run(at, id);
      s.dropReactions.run(id);
      s.dropFiles.run(id);
    },
    async setPinned(id, at) {
      s.pin.run(at, id);
    },
    async renameSender(senderId, name) {
      s.rename.run(name, senderId);
    },
    sentBy: async (userId) => s.sentBy.all(userId),
    async page(q) {
      const params = { chat: q.chatId, viewer: q.viewerId, floor: q.after, before: q.before, limit: q.limit };
      return (q.forward ? s.pageForward : s.pageBack).all(params);
    },
    anyVisible: async (q) => s.anyVisible.get({ chat: q.chatId, viewer: q.viewerId, floor: q.after, before: q.before }) !== undefined,
    pinned: async (chatId, viewerId, after) => s.pinned.all({ chat: chatId, viewer: viewerId, cleared: after }),
    search: async (q) => s.search.all({ viewer: q.viewerId, pattern: q.pattern, chat: q.chatId, limit: q.limit }),
    async lastVisible(list: readonly Viewing[]) {
      const found = new Map<string, MessageRow>();
      if (list.length === 0) return found;
      for (const { viewer_id, ...row } of s.lastVisible.all(JSON.stringify(list.map((v) => [v.chatId, v.userId])))) {
        found.set(`${row.chat_id}:${viewer_id}`, row);
      }
      return found;
    },
    hiddenFor: async (messageId) => new Set(s.hiddenFor.all(messageId).map((r) => r.user_id)),
    async hideFor(userId, messageId) {
      s.hide.run(userId, messageId);
    },
    reactionsOf: async (list) => (list.length === 0 ? [] : s.reactions.all(json(list))),
    async toggleReaction(messageId, userId, emoji, at) {
      if (s.unreact.run(messageId, userId, emoji).changes === 0) s.react.run(messageId, userId, emoji, at);
    },
    readersOf: async (list) => (list.length === 0 ? [] : s.readers.all(json(list))),
  };
}
