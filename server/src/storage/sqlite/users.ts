import type { Db } from "./database.ts";
import type { NewUser, UserSettings, UsersRepo } from "../repos.ts";
import type { PendingRow, UserRow } from "../rows.ts";

const ids = (list: readonly string[]) => JSON.stringify(list);
const IN_LIST = "(SELECT value FROM json_each(?))";

export function sqliteUsers(db: Db): UsersRepo {
  const s = {
    byId: db.prepare<[string], UserRow>("SELECT * FROM users WHERE id = ?"),
    byIds: db.prepare<[string], UserRow>(`SELECT * FROM users WHERE id IN ${IN_LIST}`),
    byEmail: db.prepare<[string], UserRow>("SELECT * FROM users WHERE email = ?"),
    byUsername: db.prepare<[string], UserRow>("SELECT * FROM users WHERE username = ?"),
    insert: db.prepare("INSERT INTO users (id, email, username, display_name, password_hash, created_at) VALUES (@id, @email, @username, @display_name, @password_hash, @created_at)"),
    profile: db.prepare(
      `UPDATE users SET username = COALESCE(@username, username), display_name = COALESCE(@display_name, display_name),
         bio = CASE WHEN @set_bio THEN @bio ELSE bio END WHERE id = @id`,
    ),
    settings: db.prepare(
      `UPDATE users SET theme = COALESCE(@theme, theme), text_scale = COALESCE(@text_scale, text_scale),
         notify_messages = COALESCE(@notify_messages, notify_messages), notify_sound = COALESCE(@notify_sound, notify_sound),
         read_receipts = COALESCE(@read_receipts, read_receipts), presence_privacy = COALESCE(@presence_privacy, presence_privacy),
         last_seen_privacy = COALESCE(@last_seen_privacy, last_seen_privacy), language = COALESCE(@language, language)
       WHERE id = @id`,
    ),
    avatar: db.prepare("UPDATE users SET avatar_url = ? WHERE id = ?"),
    password: db.prepare("UPDATE users SET password_hash = ? WHERE id = ?"),
    disabled: db.prepare("UPDATE users SET disabled_at = ? WHERE id = ?"),
    lastSeen: db.prepare("UPDATE users SET last_seen_at = ? WHERE id = ?"),
    deleteReactions: db.prepare("DELETE FROM reactions WHERE user_id = ?"),
    deleteFiles: db.prepare("DELETE FROM files WHERE uploader_id = ?"),
    deleteMessages: db.prepare("DELETE FROM messages WHERE sender_id = ? AND system = 0"),
    delete: db.prepare("DELETE FROM users WHERE id = ?"),
    search: db.prepare<{ me: string; p: string; q: string; prefix: string; limit: number }, UserRow>(
      `SELECT * FROM users WHERE id != @me AND (ulower(username) LIKE ulower(@p) ESCAPE '\\' OR ulower(display_name) LIKE ulower(@p) ESCAPE '\\')
       ORDER BY CASE WHEN ulower(username) = ulower(@q) THEN 0 WHEN ulower(username) LIKE ulower(@prefix) ESCAPE '\\' THEN 1 ELSE 2 END, display_name
       LIMIT @limit`,
    ),
    contacts: db.prepare<[string, string], { user_id: string }>(
      `SELECT DISTINCT o.user_id FROM chat_members mine JOIN chat_members o ON o.chat_id = mine.chat_id
       WHERE mine.user_id = ? AND o.user_id != ?`,
    ),
    directPeers: db.prepare<[string, string], { user_id: string }>(
      `SELECT o.user_id FROM chat_members mine JOIN chats c ON c.id = mine.chat_id AND c.type = 'direct'
       JOIN chat_members o ON o.chat_id = mine.chat_id AND o.user_id != ? WHERE mine.user_id = ?`,
    ),
    directPairs: db.prepare<[string], { direct_key: string }>(
      `SELECT c.direct_key FROM chats c JOIN chat_members m ON m.chat_id = c.id
       WHERE c.type = 'direct' AND m.user_id IN ${IN_LIST} GROUP BY c.id HAVING COUNT(*) = 2`,
    ),
    block: db.prepare("INSERT OR IGNORE INTO blocks (blocker_id, blocked_id, created_at) VALUES (?, ?, ?)"),
    unblock: db.prepare("DELETE FROM blocks WHERE blocker_id = ? AND blocked_id = ?"),
    blocksAmong: db.prepare<[string, string], { blocker_id: string; blocked_id: string }>(
      `SELECT blocker_id, blocked_id FROM blocks WHERE blocker_id IN ${IN_LIST} AND blocked_id IN ${IN_LIST}`,
    ),
    blockedBy: db.prepare<[string], UserRow>("SELECT u.* FROM blocks b JOIN users u ON u.id = b.blocked_id WHERE b.blocker_id = ? ORDER BY b.created_at DESC"),
    pending: db.prepare<[string, number], PendingRow>("SELECT * FROM pending_registrations WHERE email = ? AND created_at > ?"),
    startPending: db.prepare(
      `INSERT INTO pending_registrations (email, username, display_name, password_hash, code_hash, code_expires_at, created_at)
       VALUES (@email, @username, @display_name, @password_hash, '', 0, @created_at)
       ON CONFLICT(email) DO UPDATE SET username = excluded.username, display_name = excluded.display_name,
         password_hash = excluded.password_hash, code_hash = '', code_expires_at = 0, attempts = 0, created_at = excluded.created_at
       WHERE pending_registrations.created_at <= @replace_before`,
    ),
    renamePending: db.prepare("UPDATE pending_registrations SET username = ?, display_name = ? WHERE email = ? AND password_hash = ?"),
    pendingCode: db.prepare("UPDATE pending_registrations SET code_hash = ?, code_expires_at = ?, attempts = 0 WHERE email = ?"),
    pendingAttempt: db.prepare("UPDATE pending_registrations SET attempts = attempts + 1 WHERE email = ?"),
    deletePending: db.prepare("DELETE FROM pending_registrations WHERE email = ?"),
    withdrawPending: db.prepare("DELETE FROM pending_registrations WHERE email = ? AND password_hash = ?"),
  };
  const flag = (value: number | undefined) => (value === undefined ? null : value);
  return {
    byId: async (id) => s.byId.get(id),
    byIds: async (list) => (list.length === 0 ? [] : s.byIds.all(ids(list))),
    byEmail: async (email) => s.byEmail.get(email),
    byUsername: async (username) => s.byUsername.get(username),
    async insert(user: NewUser) {
      s.insert.run(user);
    },
    async updateProfile(id, f) {
      s.profile.run({ id, username: f.username ?? null, display_name: f.display_name ?? null, set_bio: f.bio === undefined ? 0 : 1, bio: f.bio ?? null });
    },
    async updateSettings(id, v: UserSettings) {
      s.settings.run({
        id,
        theme: v.theme ?? null,
        text_scale: v.text_scale ?? null,
        notify_messages: flag(v.notify_messages),
        notify_sound: flag(v.notify_sound),
        read_receipts: flag(v.read_receipts),
        presence_privacy: v.presence_privacy ?? null,
        last_seen_privacy: v.last_seen_privacy ?? null,
        language: v.language ?? null,
      });
    },
    async setAvatar(id, url) {
      s.avatar.run(url, id);
    },
    async setPassword(id, hash) {
      s.password.run(hash, id);
    },
    async setDisabled(id, at) {
      s.disabled.run(at, id);
    },
    async setLastSeen(id, at) {
      s.lastSeen.run(at, id);
    },
    async delete(id) {
      s.deleteReactions.run(id);
      s.deleteFiles.run(id);
      s.deleteMessages.run(id);
      s.delete.run(id);
    },
    async search(me, q, limit) {
      const escaped = q.replace(/[\\%_]/g, (c) => `\\${c}`);
      return s.search.all({ me, p: `%${escaped}%`, q, prefix: `${escaped}%`, limit });
    },
    contactsOf: async (userId) => s.contacts.all(userId, userId).map((r) => r.user_id),
    directPeersOf: async (userId) => s.directPeers.all(userId, userId).map((r) => r.user_id),
    directPairsAmong: async (list) => new Set(list.length < 2 ? [] : s.directPairs.all(ids(list)).map((r) => r.direct_key)),
    async block(blocker, blocked, at) {
      s.block.run(blocker, blocked, at);
    },
    async unblock(blocker, blocked) {
      s.unblock.run(blocker, blocked);
    },
    async blocksAmong(list) {
      if (list.length === 0) return new Set();
      const json = ids(list);
      return new Set(s.blocksAmong.all(json, json).map((r) => `${r.blocker_id}:${r.blocked_id}`));
    },
    blockedBy: async (blocker) => s.blockedBy.all(blocker),
    pendingSignUp: async (email, after) => s.pending.get(email, after),
    startSignUp: async (row, replaceBefore) => s.startPending.run({ ...row, replace_before: replaceBefore }).changes > 0,
    renameSignUp: async (email, hash, username, displayName) => s.renamePending.run(username, displayName, email, hash).changes > 0,
    async setSignUpCode(email, codeHash, expiresAt) {
      s.pendingCode.run(codeHash, expiresAt, email);
    },
    async countSignUpAttempt(email) {
      s.pendingAttempt.run(email);
    },
    async deleteSignUp(email) {
      s.deletePending.run(email);
    },
    async withdrawSignUp(email, passwordHash) {
      s.withdrawPending.run(email, passwordHash);
    },
  };
}
