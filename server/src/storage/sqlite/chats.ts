import type { Db } from "./database.ts";
import type { ChatsRepo } from "../repos.ts";
import type { ChatRow, MemberUserRow, MembershipRow, Viewing } from "../rows.ts";

const IN_LIST = "(SELECT value FROM json_each(?))";
// Memberships named by a JSON list of [chatId, userId] pairs: one statement for any number of them.
const VIEWINGS = `viewings AS (SELECT json_extract(value, '$[0]') AS chat_id, json_extract(value, '$[1]') AS user_id FROM json_each(?))`;
const pairs = (list: readonly Viewing[]) => JSON.stringify(list.map((v) => [v.chatId, v.userId]));

export function sqliteChats(db: Db): ChatsRepo {
  const s = {
    byId: db.prepare<[string], ChatRow>("SELECT * FROM chats WHERE id = ?"),
    byIds: db.prepare<[string], ChatRow>(`SELECT * FROM chats WHERE id IN ${IN_LIST}`),
    byKey: db.prepare<[string], ChatRow>("SELECT * FROM chats WHERE direct_key = ?"),
    insert: db.prepare(
      `INSERT INTO chats (id, type, title, description, avatar_url, direct_key, created_at, last_activity_at)
       VALUES (@id, @type, @title, @description, @avatar_url, @direct_key, @created_at, @last_activity_at)`,
    ),
    update: db.prepare(
      `UPDATE chats SET title = COALESCE(@title, title), avatar_url = COALESCE(@avatar_url, avatar_url),
         description = CASE WHEN @set_description THEN @description ELSE description END WHERE id = @id`,
    ),
    deleteFiles: db.prepare("DELETE FROM files WHERE chat_id = ?"),
    delete: db.prepare("DELETE FROM chats WHERE id = ?"),
    membership: db.prepare<[string, string], MembershipRow>("SELECT * FROM chat_members WHERE chat_id = ? AND user_id = ?"),
    memberships: db.prepare<[string], MembershipRow>(
      `WITH ${VIEWINGS} SELECT m.* FROM viewings v JOIN chat_members m ON m.chat_id = v.chat_id AND m.user_id = v.user_id`,
    ),
    membersOf: db.prepare<[string], MembershipRow>("SELECT * FROM chat_members WHERE chat_id = ?"),
    listAll: db.prepare<[string], ChatRow & MembershipRow>("SELECT c.*, m.* FROM chat_members m JOIN chats c ON c.id = m.chat_id WHERE m.user_id = ?"),
    listShown: db.prepare<[string, number], ChatRow & MembershipRow>(
      "SELECT c.*, m.* FROM chat_members m JOIN chats c ON c.id = m.chat_id WHERE m.user_id = ? AND m.hidden = 0 AND m.archived = ?",
    ),
    memberUsers: db.prepare<[string], MemberUserRow>(
      `SELECT u.*, m.chat_id, m.role, m.joined_at FROM chat_members m JOIN users u ON u.id = m.user_id WHERE m.chat_id IN ${IN_LIST}`,
    ),
    memberCounts: db.prepare<[string], { chat_id: string; n: number }>(
      `SELECT chat_id, COUNT(*) AS n FROM chat_members WHERE chat_id IN ${IN_LIST} GROUP BY chat_id`,
    ),
    unread: db.prepare<[string], { chat_id: string; user_id: string; n: number }>(
      `WITH ${VIEWINGS}
       SELECT m.chat_id, m.user_id,
         (SELECT COUNT(*) FROM messages x WHERE x.chat_id = m.chat_id AND x.seq > MAX(m.last_read_seq, m.cleared_seq)
            AND x.sender_id != m.user_id AND x.deleted_at IS NULL) AS n
       FROM viewings v JOIN chat_members m ON m.chat_id = v.chat_id AND m.user_id = v.user_id`,
    ),
    addMember: db.prepare(
      "INSERT INTO chat_members (chat_id, user_id, role, joined_at, cleared_seq) VALUES (@chat_id, @user_id, @role, @joined_at, @cleared_seq)",
    ),
    removeMember: db.prepare("DELETE FROM chat_members WHERE chat_id = ? AND user_id = ?"),
    setRole: db.prepare("UPDATE chat_members SET role = ? WHERE chat_id = ? AND user_id = ?"),
    prefs: db.prepare(
      `UPDATE chat_members SET pinned = COALESCE(@pinned, pinned), muted = COALESCE(@muted, muted), archived = COALESCE(@archived, archived)
       WHERE chat_id = @chat_id AND user_id = @user_id`,
    ),
    readMark: db.prepare("UPDATE chat_members SET last_read_seq = MAX(last_read_seq, ?) WHERE chat_id = ? AND user_id = ?"),
    hide: db.prepare(
      "UPDATE chat_members SET hidden = 1, cleared_seq = ?, last_read_seq = MAX(last_read_seq, ?), pinned = 0, archived = 0 WHERE chat_id = ? AND user_id = ?",
    ),
    show: db.prepare("UPDATE chat_members SET hidden = 0 WHERE chat_id = ? AND user_id = ?"),
  };
  const flag = (value: boolean | undefined) => (value === undefined ? null : value ? 1 : 0);
  const key = (chatId: string, userId: string) => `${chatId}:${userId}`;
  return {
    byId: async (id) => s.byId.get(id),
    byIds: async (list) => (list.length === 0 ? [] : s.byIds.all(JSON.stringify(list))),
    directByKey: async (k) => s.byKey.get(k),
    async insert(chat) {
      s.insert.run(chat);
    },
    async update(id, f) {
      s.update.run({
        id,
        title: f.title ?? null,
        avatar_url: f.avatar_url ?? null,
        set_description: f.description === undefined ? 0 : 1,
        description: f.description ?? null,
      });
    },
    async delete(id) {
      s.deleteFiles.run(id);
      s.delete.run(id);
    },
    membership: async (chatId, userId) => s.membership.get(chatId, userId),
    memberships: async (list) => (list.length === 0 ? [] : s.memberships.all(pairs(list))),
    membersOf: async (chatId) => s.membersOf.all(chatId),
    listForUser: async (userId, filter) => (filter ? s.listShown.all(userId, filter.archived ? 1 : 0) : s.listAll.all(userId)),
    memberUsers: async (list) => (list.length === 0 ? [] : s.memberUsers.all(JSON.stringify(list))),
    memberCounts: async (list) =>
      new Map(list.length === 0 ? [] : s.memberCounts.all(JSON.stringify(list)).map((r) => [r.chat_id, r.n] as const)),
    unreadCounts: async (list) =>
      new Map(list.length === 0 ? [] : s.unread.all(pairs(list)).map((r) => [key(r.chat_id, r.user_id), r.n] as const)),
    async addMember(row) {
      s.addMember.run(row);
    },
    async removeMember(chatId, userId) {
      s.removeMember.run(chatId, userId);
    },
    async setRole(chatId, userId, role) {
      s.setRole.run(role, chatId, userId);
    },
    async setPreferences(chatId, userId, p) {
      s.prefs.run({ chat_id: chatId, user_id: userId, pinned: flag(p.pinned), muted: flag(p.muted), archived: flag(p.archived) });
    },
    async advanceReadMark(chatId, userId, seq) {
      s.readMark.run(seq, chatId, userId);
    },
    async hideFor(chatId, userId, seq) {
      s.hide.run(seq, seq, chatId, userId);
    },
    async showFor(chatId, userId) {
      s.show.run(chatId, userId);
    },
  };
}
