import type { Db } from "./database.ts";
import type { SessionsRepo } from "../repos.ts";
import type { RefreshRow, SessionRow } from "../rows.ts";

export function sqliteSessions(db: Db): SessionsRepo {
  const s = {
    insert: db.prepare(
      "INSERT INTO sessions (id, user_id, device_name, platform, remember, created_at, last_used_at) VALUES (@id, @user_id, @device_name, @platform, @remember, @created_at, @last_used_at)",
    ),
    byId: db.prepare<[string], SessionRow>("SELECT * FROM sessions WHERE id = ?"),
    ofUser: db.prepare<[string], SessionRow>("SELECT * FROM sessions WHERE user_id = ? ORDER BY last_used_at DESC"),
    delete: db.prepare("DELETE FROM sessions WHERE id = ?"),
    touch: db.prepare("UPDATE sessions SET last_used_at = ? WHERE id = ?"),
    insertRefresh: db.prepare("INSERT INTO refresh_tokens (hash, session_id, expires_at) VALUES (@hash, @session_id, @expires_at)"),
    refresh: db.prepare<[string], RefreshRow>("SELECT * FROM refresh_tokens WHERE hash = ?"),
    rotated: db.prepare("UPDATE refresh_tokens SET rotated_at = ? WHERE hash = ?"),
    dropExpired: db.prepare("DELETE FROM refresh_tokens WHERE session_id = ? AND expires_at <= ?"),
    deleteResets: db.prepare("DELETE FROM password_resets WHERE user_id = ?"),
    insertReset: db.prepare("INSERT INTO password_resets (hash, user_id, expires_at) VALUES (?, ?, ?)"),
    reset: db.prepare<[string], { user_id: string; expires_at: number }>("SELECT user_id, expires_at FROM password_resets WHERE hash = ?"),
  };
  return {
    async insert(session) {
      s.insert.run(session);
    },
    byId: async (id) => s.byId.get(id),
    ofUser: async (userId) => s.ofUser.all(userId),
    async delete(id) {
      s.delete.run(id);
    },
    async touch(id, at) {
      s.touch.run(at, id);
    },
    async insertRefresh(row) {
      s.insertRefresh.run(row);
    },
    refreshByHash: async (hash) => s.refresh.get(hash),
    async markRotated(hash, at) {
      s.rotated.run(at, hash);
    },
    async dropExpiredRefresh(sessionId, now) {
      s.dropExpired.run(sessionId, now);
    },
    async replaceReset(userId, hash, expiresAt) {
      s.deleteResets.run(userId);
      s.insertReset.run(hash, userId, expiresAt);
    },
    resetByHash: async (hash) => s.reset.get(hash),
    async deleteResets(userId) {
      s.deleteResets.run(userId);
    },
  };
}
