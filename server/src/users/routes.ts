import type { FastifyInstance } from "fastify";
import { attachmentRefSchema, updateProfileSchema, updateSettingsSchema, userSearchQuerySchema } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { badRequest, conflict, notFound, parse } from "../http/errors.ts";
import { requireCaller } from "../auth/sessions.ts";
import { ownImage } from "../files/routes.ts";
import { announceChatUpdated } from "../chats/service.ts";
import { announcePresence, announceUserUpdated } from "./announce.ts";
import { findUser, lastSeenFor, summaryRecord, userRecord, type UserRow } from "./views.ts";

type IdParams = { Params: { id: string } };

const SETTINGS_COLUMNS = {
  theme: "theme",
  textScale: "text_scale",
  notifyMessages: "notify_messages",
  notifySound: "notify_sound",
  readReceipts: "read_receipts",
  presencePrivacy: "presence_privacy",
  lastSeenPrivacy: "last_seen_privacy",
  language: "language",
} as const;

export function userRoutes(http: FastifyInstance, ctx: Ctx): void {
  const me = (userId: string): UserRow => {
    const row = findUser(ctx, userId);
    if (!row) throw notFound("Пользователь не найден", "USER_NOT_FOUND");
    return row;
  };
  const changed = (userId: string) => {
    const row = me(userId);
    announceUserUpdated(ctx, row);
    return userRecord(row);
  };

  http.get("/api/users/me", async (req) => userRecord(me(requireCaller(ctx, req).userId)));

  http.patch("/api/users/me", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const body = parse(updateProfileSchema, req.body);
    if (body.username !== undefined) {
      const holder = ctx.sql<{ id: string }>("SELECT id FROM users WHERE username = ?").get(body.username);
      if (holder && holder.id !== userId) throw conflict("Это имя пользователя уже занято", "USERNAME_TAKEN");
      ctx.sql("UPDATE users SET username = ? WHERE id = ?").run(body.username, userId);
    }
    if (body.displayName !== undefined) {
      ctx.sql("UPDATE users SET display_name = ? WHERE id = ?").run(body.displayName, userId);
      // The name travels with the messages already sent, as the chat lists show it.
      ctx.sql("UPDATE messages SET sender_name = ? WHERE sender_id = ? AND system = 0").run(body.displayName, userId);
    }
    if (body.bio !== undefined) ctx.sql("UPDATE users SET bio = ? WHERE id = ?").run(body.bio || null, userId);
    return changed(userId);
  });

  http.patch("/api/users/me/settings", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const body = parse(updateSettingsSchema, req.body);
    for (const [field, column] of Object.entries(SETTINGS_COLUMNS)) {
      const value = body[field as keyof typeof body];
      if (value === undefined) continue;
      ctx.sql(`UPDATE users SET ${column} = ? WHERE id = ?`).run(typeof value === "boolean" ? Number(value) : value, userId);
    }
    if (body.presencePrivacy !== undefined || body.lastSeenPrivacy !== undefined) announcePresence(ctx, userId, { includeHidden: true });
    return changed(userId);
  });

  http.put("/api/users/me/avatar", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const body = parse(attachmentRefSchema, req.body);
    ctx.sql("UPDATE users SET avatar_url = ? WHERE id = ?").run(ownImage(ctx, userId, body.attachmentId), userId);
    return changed(userId);
  });

  http.delete("/api/users/me/avatar", async (req) => {
    const { userId } = requireCaller(ctx, req);
    ctx.sql("UPDATE users SET avatar_url = NULL WHERE id = ?").run(userId);
    return changed(userId);
  });

  http.get("/api/users/search", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const query = parse(userSearchQuerySchema, req.query);
    const q = query.q.replace(/^@/, "");
    if (!q) return [];
    const pattern = `%${q.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
    const rows = ctx
      .sql<UserRow>(
        `SELECT * FROM users WHERE id != @me AND (ulower(username) LIKE ulower(@p) ESCAPE '\\' OR ulower(display_name) LIKE ulower(@p) ESCAPE '\\')
         ORDER BY CASE WHEN ulower(username) = ulower(@q) THEN 0 WHEN ulower(username) LIKE ulower(@prefix) ESCAPE '\\' THEN 1 ELSE 2 END, display_name
         LIMIT @limit`,
      )
      .all({ me: userId, p: pattern, q, prefix: `${q.replace(/[\\%_]/g, (c) => `\\${c}`)}%`, limit: query.limit });
    return rows.map((row) => summaryRecord(ctx, row, userId));
  });

  http.get("/api/users/blocked", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const rows = ctx
      .sql<UserRow>("SELECT u.* FROM blocks b JOIN users u ON u.id = b.blocked_id WHERE b.blocker_id = ? ORDER BY b.created_at DESC")
      .all(userId);
    return rows.map((row) => summaryRecord(ctx, row, userId));
  });

  http.get<IdParams>("/api/users/:id", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const row = findUser(ctx, req.params.id);
    if (!row) throw notFound("Пользователь не найден", "USER_NOT_FOUND");
    return { ...summaryRecord(ctx, row, userId), bio: row.bio, lastSeenAt: lastSeenFor(ctx, row, userId) };
  });

  http.post<IdParams>("/api/users/:id/block", async (req) => {
    const { userId } = requireCaller(ctx, req);
    if (req.params.id === userId) throw badRequest("Нельзя заблокировать себя", "SELF_BLOCK");
    if (!findUser(ctx, req.params.id)) throw notFound("Пользователь не найден", "USER_NOT_FOUND");
    ctx.sql("INSERT OR IGNORE INTO blocks (blocker_id, blocked_id, created_at) VALUES (?, ?, ?)").run(userId, req.params.id, Date.now());
    announceBlockChange(userId, req.params.id);
    return { ok: true };
  });

  http.delete<IdParams>("/api/users/:id/block", async (req) => {
    const { userId } = requireCaller(ctx, req);
    ctx.sql("DELETE FROM blocks WHERE blocker_id = ? AND blocked_id = ?").run(userId, req.params.id);
    announceBlockChange(userId, req.params.id);
    return { ok: true };
  });

  /** The blocker's devices redraw the direct chat (its peer carries `blockedByMe`). */
  function announceBlockChange(blockerId: string, blockedId: string): void {
    const key = blockerId < blockedId ? `${blockerId}:${blockedId}` : `${blockedId}:${blockerId}`;
    const chat = ctx.sql<{ id: string }>("SELECT id FROM chats WHERE direct_key = ?").get(key);
    if (chat) announceChatUpdated(ctx, chat.id, blockerId);
  }
}
