import type { SessionsRepo } from "../repos.ts";
import type { RefreshRow, SessionRow } from "../rows.ts";
import type { Sql } from "./database.ts";

export function pgSessions(sql: Sql): SessionsRepo {
  const one = async <R>(text: string, values: unknown[]) => (await sql<R>(text, values))[0];
  return {
    async insert(s) {
      await sql(
        "INSERT INTO sessions (id, user_id, device_name, platform, remember, created_at, last_used_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        [s.id, s.user_id, s.device_name, s.platform, s.remember, s.created_at, s.last_used_at],
      );
    },
    byId: (id) => one<SessionRow>("SELECT * FROM sessions WHERE id = $1", [id]),
    ofUser: (userId) => sql<SessionRow>("SELECT * FROM sessions WHERE user_id = $1 ORDER BY last_used_at DESC", [userId]),
    async delete(id) {
      await sql("DELETE FROM sessions WHERE id = $1", [id]);
    },
    async touch(id, at) {
      await sql("UPDATE sessions SET last_used_at = $2 WHERE id = $1", [id, at]);
    },
    async insertRefresh(row) {
      await sql("INSERT INTO refresh_tokens (hash, session_id, expires_at) VALUES ($1, $2, $3)", [row.hash, row.session_id, row.expires_at]);
    },
    // Locked: two rotations of one token run one after the other, so the second sees the first's mark
    // and a reused token is told from a fresh one.
    refreshByHash: (hash) => one<RefreshRow>("SELECT * FROM refresh_tokens WHERE hash = $1 FOR UPDATE", [hash]),
    async markRotated(hash, at) {
      await sql("UPDATE refresh_tokens SET rotated_at = $2 WHERE hash = $1", [hash, at]);
    },
    async dropExpiredRefresh(sessionId, now) {
      await sql("DELETE FROM refresh_tokens WHERE session_id = $1 AND expires_at <= $2", [sessionId, now]);
    },
    async replaceReset(userId, hash, expiresAt) {
      await Promise.all([
        sql("DELETE FROM password_resets WHERE user_id = $1", [userId]),
        sql("INSERT INTO password_resets (hash, user_id, expires_at) VALUES ($1, $2, $3)", [hash, userId, expiresAt]),
      ]);
    },
    resetByHash: (hash) => one<{ user_id: string; expires_at: number }>("SELECT user_id, expires_at FROM password_resets WHERE hash = $1", [hash]),
    async deleteResets(userId) {
      await sql("DELETE FROM password_resets WHERE user_id = $1", [userId]);
    },
  };
}
