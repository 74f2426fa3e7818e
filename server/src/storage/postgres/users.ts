import type { NewUser, UserSettings, UsersRepo } from "../repos.ts";
import type { PendingRow, UserRow } from "../rows.ts";
import type { Sql } from "./database.ts";

// Case-insensitive beyond ASCII (Cyrillic included), whatever the database's own locale.
const lower = (expr: string) => `lower(${expr} COLLATE "und-x-icu")`;

export function pgUsers(sql: Sql): UsersRepo {
  const one = async <R>(text: string, values: unknown[]) => (await sql<R>(text, values))[0];
  const flag = (value: number | undefined) => (value === undefined ? null : value);
  return {
    byId: (id) => one<UserRow>("SELECT * FROM users WHERE id = $1", [id]),
    byIds: async (ids) => (ids.length === 0 ? [] : sql<UserRow>("SELECT * FROM users WHERE id = ANY($1::text[])", [ids])),
    byEmail: (email) => one<UserRow>("SELECT * FROM users WHERE email = $1", [email]),
    byUsername: (username) => one<UserRow>("SELECT * FROM users WHERE username = $1", [username]),
    async insert(u: NewUser) {
      await sql("INSERT INTO users (id, email, username, display_name, password_hash, created_at) VALUES ($1, $2, $3, $4, $5, $6)", [
        u.id,
        u.email,
        u.username,
        u.display_name,
        u.password_hash,
        u.created_at,
      ]);
    },
    async updateProfile(id, f) {
      await sql(
        `UPDATE users SET username = COALESCE($2, username), display_name = COALESCE($3, display_name),
           bio = CASE WHEN $4 THEN $5 ELSE bio END WHERE id = $1`,
        [id, f.username ?? null, f.display_name ?? null, f.bio !== undefined, f.bio ?? null],
      );
    },
    async updateSettings(id, v: UserSettings) {
      await sql(
        `UPDATE users SET theme = COALESCE($2, theme), text_scale = COALESCE($3, text_scale),
           notify_messages = COALESCE($4, notify_messages), notify_sound = COALESCE($5, notify_sound),
           read_receipts = COALESCE($6, read_receipts), presence_privacy = COALESCE($7, presence_privacy),
           last_seen_privacy = COALESCE($8, last_seen_privacy), language = COALESCE($9, language)
         WHERE id = $1`,
        [
          id,
          v.theme ?? null,
          v.text_scale ?? null,
          flag(v.notify_messages),
          flag(v.notify_sound),
          flag(v.read_receipts),
          v.presence_privacy ?? null,
          v.last_seen_privacy ?? null,
          v.language ?? null,
        ],
      );
    },
    async setAvatar(id, url) {
      await sql("UPDATE users SET avatar_url = $2 WHERE id = $1", [id, url]);
    },
    async setPassword(id, hash) {
      await sql("UPDATE users SET password_hash = $2 WHERE id = $1", [id, hash]);
    },
    async setDisabled(id, at) {
      await sql("UPDATE users SET disabled_at = $2 WHERE id = $1", [id, at]);
    },
    async setLastSeen(id, at) {
      await sql("UPDATE users SET last_seen_at = $2 WHERE id = $1", [id, at]);
    },
    async delete(id) {
      // Sent together, run in this order (the connection keeps it).
      await Promise.all([
        sql("DELETE FROM reactions WHERE user_id = $1", [id]),
        sql("DELETE FROM files WHERE uploader_id = $1", [id]),
        sql("DELETE FROM messages WHERE sender_id = $1 AND system = 0", [id]),
        sql("DELETE FROM users WHERE id = $1", [id]),
      ]);
    },
    async search(me, q, limit) {
      const escaped = q.replace(/[\\%_]/g, (c) => `\\${c}`);
      return sql<UserRow>(
        `SELECT * FROM users WHERE id != $1 AND (${lower("username")} LIKE ${lower("$2")} OR ${lower("display_name")} LIKE ${lower("$2")})
         ORDER BY CASE WHEN ${lower("username")} = ${lower("$3")} THEN 0 WHEN ${lower("username")} LIKE ${lower("$4")} THEN 1 ELSE 2 END,
           display_name COLLATE "C"
         LIMIT $5`,
        [me, `%${escaped}%`, q, `${escaped}%`, limit],
      );
    },
    contactsOf: async (userId) =>
      (
        await sql<{ user_id: string }>(
          `SELECT DISTINCT o.user_id FROM chat_members mine JOIN chat_members o ON o.chat_id = mine.chat_id
           WHERE mine.user_id = $1 AND o.user_id != $1`,
          [userId],
        )
      ).map((r) => r.user_id),
    directPeersOf: async (userId) =>
      (
        await sql<{ user_id: string }>(
          `SELECT o.user_id FROM chat_members mine JOIN chats c ON c.id = mine.chat_id AND c.type = 'direct'
           JOIN chat_members o ON o.chat_id = mine.chat_id AND o.user_id != $1 WHERE mine.user_id = $1`,
          [userId],
        )
      ).map((r) => r.user_id),
    async directPairsAmong(ids) {
      if (ids.length < 2) return new Set();
      const rows = await sql<{ direct_key: string }>(
        `SELECT c.direct_key FROM chats c JOIN chat_members m ON m.chat_id = c.id
         WHERE c.type = 'direct' AND m.user_id = ANY($1::text[]) GROUP BY c.id HAVING COUNT(*) = 2`,
        [ids],
      );
      return new Set(rows.map((r) => r.direct_key));
    },
    async block(blocker, blocked, at) {
      await sql("INSERT INTO blocks (blocker_id, blocked_id, created_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING", [blocker, blocked, at]);
    },
    async unblock(blocker, blocked) {
      await sql("DELETE FROM blocks WHERE blocker_id = $1 AND blocked_id = $2", [blocker, blocked]);
    },
    async blocksAmong(ids) {
      if (ids.length === 0) return new Set();
      const rows = await sql<{ blocker_id: string; blocked_id: string }>(
        "SELECT blocker_id, blocked_id FROM blocks WHERE blocker_id = ANY($1::text[]) AND blocked_id = ANY($1::text[])",
        [ids],
      );
      return new Set(rows.map((r) => `${r.blocker_id}:${r.blocked_id}`));
    },
    blockedBy: (blocker) =>
      sql<UserRow>("SELECT u.* FROM blocks b JOIN users u ON u.id = b.blocked_id WHERE b.blocker_id = $1 ORDER BY b.created_at DESC", [blocker]),
    pendingSignUp: (email, after) => one<PendingRow>("SELECT * FROM pending_registrations WHERE email = $1 AND created_at > $2", [email, after]),
    startSignUp: async (row, replaceBefore) =>
      (
        await sql(
          `INSERT INTO pending_registrations (email, username, display_name, password_hash, code_hash, code_expires_at, created_at)
           VALUES ($1, $2, $3, $4, '', 0, $5)
           ON CONFLICT (email) DO UPDATE SET username = excluded.username, display_name = excluded.display_name,
             password_hash = excluded.password_hash, code_hash = '', code_expires_at = 0, attempts = 0, created_at = excluded.created_at
           WHERE pending_registrations.created_at <= $6
           RETURNING email`,
          [row.email, row.username, row.display_name, row.password_hash, row.created_at, replaceBefore],
        )
      ).length > 0,
    renameSignUp: async (email, hash, username, displayName) =>
      (
        await sql("UPDATE pending_registrations SET username = $3, display_name = $4 WHERE email = $1 AND password_hash = $2 RETURNING email", [
          email,
          hash,
          username,
          displayName,
        ])
      ).length > 0,
    async setSignUpCode(email, codeHash, expiresAt) {
      await sql("UPDATE pending_registrations SET code_hash = $2, code_expires_at = $3, attempts = 0 WHERE email = $1", [email, codeHash, expiresAt]);
    },
    async countSignUpAttempt(email) {
      await sql("UPDATE pending_registrations SET attempts = attempts + 1 WHERE email = $1", [email]);
    },
    async deleteSignUp(email) {
      await sql("DELETE FROM pending_registrations WHERE email = $1", [email]);
    },
    async withdrawSignUp(email, passwordHash) {
      await sql("DELETE FROM pending_registrations WHERE email = $1 AND password_hash = $2", [email, passwordHash]);
    },
  };
}
