import type { ChatsRepo } from "../repos.ts";
import type { ChatRow, MemberUserRow, MembershipRow, Viewing } from "../rows.ts";
import type { Sql } from "./database.ts";

// Memberships named by two parallel arrays ($1 chats, $2 users): one statement for any number of them.
const VIEWINGS = "viewings AS (SELECT * FROM unnest($1::text[], $2::text[]) AS v(chat_id, user_id))";
const columns = (list: readonly Viewing[]) => [list.map((v) => v.chatId), list.map((v) => v.userId)];

export function pgChats(sql: Sql): ChatsRepo {
  const one = async <R>(text: string, values: unknown[]) => (await sql<R>(text, values))[0];
  const flag = (value: boolean | undefined) => (value === undefined ? null : value ? 1 : 0);
  const key = (chatId: string, userId: string) => `${chatId}:${userId}`;
  return {
    byId: (id) => one<ChatRow>("SELECT * FROM chats WHERE id = $1", [id]),
    byIds: async (ids) => (ids.length === 0 ? [] : sql<ChatRow>("SELECT * FROM chats WHERE id = ANY($1::text[])", [ids])),
    directByKey: (k) => one<ChatRow>("SELECT * FROM chats WHERE direct_key = $1", [k]),
    async insert(c) {
      await sql(
        `INSERT INTO chats (id, type, title, description, avatar_url, direct_key, created_at, last_activity_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
        [c.id, c.type, c.title, c.description, c.avatar_url, c.direct_key, c.created_at, c.last_activity_at],
      );
    },
    async update(id, f) {
      await sql(
        `UPDATE chats SET title = COALESCE($2, title), avatar_url = COALESCE($3, avatar_url),
           description = CASE WHEN $4 THEN $5 ELSE description END WHERE id = $1`,
        [id, f.title ?? null, f.avatar_url ?? null, f.description !== undefined, f.description ?? null],
      );
    },
    async delete(id) {
      await Promise.all([sql("DELETE FROM files WHERE chat_id = $1", [id]), sql("DELETE FROM chats WHERE id = $1", [id])]);
    },
    membership: (chatId, userId) => one<MembershipRow>("SELECT * FROM chat_members WHERE chat_id = $1 AND user_id = $2", [chatId, userId]),
    memberships: async (list) =>
      list.length === 0
        ? []
        : sql<MembershipRow>(`WITH ${VIEWINGS} SELECT m.* FROM viewings v JOIN chat_members m ON m.chat_id = v.chat_id AND m.user_id = v.user_id`, columns(list)),
    membersOf: (chatId) => sql<MembershipRow>("SELECT * FROM chat_members WHERE chat_id = $1", [chatId]),
    listForUser: (userId, filter) =>
      filter
        ? sql<ChatRow & MembershipRow>(
            "SELECT c.*, m.* FROM chat_members m JOIN chats c ON c.id = m.chat_id WHERE m.user_id = $1 AND m.hidden = 0 AND m.archived = $2",
            [userId, filter.archived ? 1 : 0],
          )
        : sql<ChatRow & MembershipRow>("SELECT c.*, m.* FROM chat_members m JOIN chats c ON c.id = m.chat_id WHERE m.user_id = $1", [userId]),
    memberUsers: async (ids) =>
      ids.length === 0
        ? []
        : sql<MemberUserRow>(
            "SELECT u.*, m.chat_id, m.role, m.joined_at FROM chat_members m JOIN users u ON u.id = m.user_id WHERE m.chat_id = ANY($1::text[])",
            [ids],
          ),
    memberCounts: async (ids) =>
      new Map(
        ids.length === 0
          ? []
          : (
              await sql<{ chat_id: string; n: number }>(
                "SELECT chat_id, COUNT(*) AS n FROM chat_members WHERE chat_id = ANY($1::text[]) GROUP BY chat_id",
                [ids],
              )
            ).map((r) => [r.chat_id, r.n] as const),
      ),
    unreadCounts: async (list) =>
      new Map(
        list.length === 0
          ? []
          : (
              await sql<{ chat_id: string; user_id: string; n: number }>(
                `WITH ${VIEWINGS}
                 SELECT m.chat_id, m.user_id,
                   (SELECT COUNT(*) FROM messages x WHERE x.chat_id = m.chat_id AND x.seq > GREATEST(m.last_read_seq, m.cleared_seq)
                      AND x.sender_id != m.user_id AND x.deleted_at IS NULL) AS n
                 FROM viewings v JOIN chat_members m ON m.chat_id = v.chat_id AND m.user_id = v.user_id`,
                columns(list),
              )
            ).map((r) => [key(r.chat_id, r.user_id), r.n] as const),
      ),
    async addMember(r) {
      await sql("INSERT INTO chat_members (chat_id, user_id, role, joined_at, cleared_seq) VALUES ($1, $2, $3, $4, $5)", [
        r.chat_id,
        r.user_id,
        r.role,
        r.joined_at,
        r.cleared_seq,
      ]);
    },
    async removeMember(chatId, userId) {
      await sql("DELETE FROM chat_members WHERE chat_id = $1 AND user_id = $2", [chatId, userId]);
    },
    async setRole(chatId, userId, role) {
      await sql("UPDATE chat_members SET role = $3 WHERE chat_id = $1 AND user_id = $2", [chatId, userId, role]);
    },
    async setPreferences(chatId, userId, p) {
      await sql(
        `UPDATE chat_members SET pinned = COALESCE($3, pinned), muted = COALESCE($4, muted), archived = COALESCE($5, archived)
         WHERE chat_id = $1 AND user_id = $2`,
        [chatId, userId, flag(p.pinned), flag(p.muted), flag(p.archived)],
      );
    },
    // Computed on the row as it is when the update takes it: a concurrent unit's mark is never moved back.
    async advanceReadMark(chatId, userId, seq) {
      await sql("UPDATE chat_members SET last_read_seq = GREATEST(last_read_seq, $3) WHERE chat_id = $1 AND user_id = $2", [chatId, userId, seq]);
    },
    async hideFor(chatId, userId, seq) {
      await sql(
        "UPDATE chat_members SET hidden = 1, cleared_seq = $3, last_read_seq = GREATEST(last_read_seq, $3), pinned = 0, archived = 0 WHERE chat_id = $1 AND user_id = $2",
        [chatId, userId, seq],
      );
    },
    async showFor(chatId, userId) {
      await sql("UPDATE chat_members SET hidden = 0 WHERE chat_id = $1 AND user_id = $2", [chatId, userId]);
    },
  };
}
