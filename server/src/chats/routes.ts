import type { FastifyInstance } from "fastify";
import {
  addMembersSchema,
  attachmentRefSchema,
  type Chat,
  chatListQuerySchema,
  chatPreferencesSchema,
  createDirectSchema,
  createGroupSchema,
  readMarkSchema,
  roleSchema,
  transferSchema,
  updateGroupSchema,
} from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { badRequest, forbidden, notFound, parse } from "../http/errors.ts";
import { requireCaller } from "../auth/sessions.ts";
import { userRate } from "../http/user-rates.ts";
import { postSystemMessage } from "../messages/announce.ts";
import { attachmentRecord, type FileRow } from "../messages/views.ts";
import { findUser, isBlocked } from "../users/views.ts";
import { ownImage } from "../files/routes.ts";
import { newId } from "../util.ts";
import {
  announceChatCreated,
  announceChatRemoved,
  announceChatUpdated,
  deleteChat,
  displayName,
  leaveGroup,
} from "./service.ts";
import { markRead } from "./read.ts";
import {
  chatFor,
  chatRecord,
  findMembership,
  requireManager,
  requireMember,
  unreadCount,
  type ChatRow,
  type MembershipRow,
} from "./views.ts";

type IdParams = { Params: { id: string } };
type MemberParams = { Params: { id: string; userId: string } };

function compareChats(a: Chat, b: Chat): number {
  if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
  return b.lastActivityAt.localeCompare(a.lastActivityAt);
}

export function chatRoutes(http: FastifyInstance, ctx: Ctx): void {
  const groupRate = userRate(ctx.config.rates.groups, "Слишком много новых групп, попробуйте позже");

  /** People join groups only through those they have not blocked. */
  const checkMayAdd = (userId: string, memberIds: string[]) => {
    for (const id of memberIds) {
      const member = findUser(ctx, id);
      if (!member) throw notFound("Пользователь не найден", "USER_NOT_FOUND");
      if (isBlocked(ctx, id, userId)) throw forbidden(`${member.display_name} не принимает от вас приглашения в группы`, "BLOCKED_BY_USER");
    }
  };

  const detail = (chatId: string, userId: string): Chat => {
    const chat = chatFor(ctx, chatId, userId);
    if (!chat) throw notFound("Чат не найден", "CHAT_NOT_FOUND");
    return chat;
  };

  http.get("/api/chats", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const query = parse(chatListQuerySchema, req.query);
    const rows = ctx
      .sql<ChatRow & MembershipRow>(
        `SELECT c.*, m.* FROM chat_members m JOIN chats c ON c.id = m.chat_id
         WHERE m.user_id = ? AND m.hidden = 0 AND m.archived = ?`,
      )
      .all(userId, query.archived === "true" ? 1 : 0);
    let chats = rows.map((row) => chatRecord(ctx, row, row));
    const q = query.q?.toLowerCase();
    if (q) chats = chats.filter((c) => c.title.toLowerCase().includes(q));
    return chats.sort(compareChats);
  });

  http.get("/api/chats/unread", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const rows = ctx.sql<MembershipRow>("SELECT * FROM chat_members WHERE user_id = ? AND hidden = 0").all(userId);
    return { total: rows.reduce((sum, m) => sum + unreadCount(ctx, m), 0) };
  });

  http.get<IdParams>("/api/chats/:id", async (req) => {
    const { userId } = requireCaller(ctx, req);
    requireMember(ctx, req.params.id, userId);
    return detail(req.params.id, userId);
  });

  http.post("/api/chats/direct", async (req, reply) => {
    const { userId } = requireCaller(ctx, req);
    const body = parse(createDirectSchema, req.body);
    if (body.userId === userId) throw badRequest("Нельзя создать чат с самим собой", "SELF_CHAT");
    if (!findUser(ctx, body.userId)) throw notFound("Пользователь не найден", "USER_NOT_FOUND");
    const key = userId < body.userId ? `${userId}:${body.userId}` : `${body.userId}:${userId}`;
    const existing = ctx.sql<ChatRow>("SELECT * FROM chats WHERE direct_key = ?").get(key);
    if (existing) {
      const mine = findMembership(ctx, existing.id, userId);
      if (mine?.hidden) {
        ctx.sql("UPDATE chat_members SET hidden = 0 WHERE chat_id = ? AND user_id = ?").run(existing.id, userId);
        announceChatCreated(ctx, existing.id, [userId]);
      }
      return detail(existing.id, userId);
    }
    const id = newId();
    const now = Date.now();
    ctx.tx(() => {
      ctx.sql("INSERT INTO chats (id, type, direct_key, created_at, last_activity_at) VALUES (?, 'direct', ?, ?, ?)").run(id, key, now, now);
      const add = ctx.sql("INSERT INTO chat_members (chat_id, user_id, role, joined_at) VALUES (?, ?, 'member', ?)");
      add.run(id, userId, now);
      add.run(id, body.userId, now);
    });
    announceChatCreated(ctx, id, [userId, body.userId]);
    reply.code(201);
    return detail(id, userId);
  });

  http.post("/api/chats/group", async (req, reply) => {
    const { userId } = requireCaller(ctx, req);
    const body = parse(createGroupSchema, req.body);
    const others = [...new Set(body.memberIds)].filter((id) => id !== userId);
    checkMayAdd(userId, others);
    groupRate.spend(userId);
    const id = newId();
    const now = Date.now();
    ctx.tx(() => {
      ctx
        .sql("INSERT INTO chats (id, type, title, description, created_at, last_activity_at) VALUES (?, 'group', ?, ?, ?, ?)")
        .run(id, body.title, body.description || null, now, now);
      const add = ctx.sql("INSERT INTO chat_members (chat_id, user_id, role, joined_at) VALUES (?, ?, ?, ?)");
      add.run(id, userId, "owner", now);
      others.forEach((member, i) => add.run(id, member, "member", now + i + 1));
    });
    announceChatCreated(ctx, id, [userId, ...others]);
    const name = displayName(ctx, userId);
    postSystemMessage(ctx, id, { id: userId, name }, `${name} создал(а) группу «${body.title}»`);
    reply.code(201);
    return detail(id, userId);
  });

  http.patch<IdParams>("/api/chats/:id", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat } = requireManager(ctx, req.params.id, userId);
    const body = parse(updateGroupSchema, req.body);
    if (body.title !== undefined && body.title !== chat.title) {
      ctx.sql("UPDATE chats SET title = ? WHERE id = ?").run(body.title, chat.id);
      const name = displayName(ctx, userId);
      postSystemMessage(ctx, chat.id, { id: userId, name }, `${name} изменил(а) название группы на «${body.title}»`);
    }
    if (body.description !== undefined) {
      ctx.sql("UPDATE chats SET description = ? WHERE id = ?").run(body.description || null, chat.id);
    }
    announceChatUpdated(ctx, chat.id);
    return detail(chat.id, userId);
  });

  http.put<IdParams>("/api/chats/:id/avatar", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat } = requireManager(ctx, req.params.id, userId);
    const body = parse(attachmentRefSchema, req.body);
    const url = ownImage(ctx, userId, body.attachmentId);
    ctx.sql("UPDATE chats SET avatar_url = ? WHERE id = ?").run(url, chat.id);
    announceChatUpdated(ctx, chat.id);
    return detail(chat.id, userId);
  });

  http.post<IdParams>("/api/chats/:id/members", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat } = requireManager(ctx, req.params.id, userId);
    const body = parse(addMembersSchema, req.body);
    const added = [...new Set(body.userIds)].filter((id) => !findMembership(ctx, chat.id, id));
    checkMayAdd(userId, added);
    const now = Date.now();
    // New members see the history from the moment they join. Their read mark stays at zero: the cleared
    // point already keeps earlier messages out of their unread count, and a read mark there would count
    // them as readers of messages they never saw.
    const from = chat.last_seq;
    ctx.tx(() => {
      const add = ctx.sql("INSERT INTO chat_members (chat_id, user_id, role, joined_at, cleared_seq) VALUES (?, ?, 'member', ?, ?)");
      added.forEach((id, i) => add.run(chat.id, id, now + i, from));
    });
    if (added.length > 0) {
      announceChatCreated(ctx, chat.id, added);
      const name = displayName(ctx, userId);
      const names = added.map((id) => displayName(ctx, id)).join(", ");
      postSystemMessage(ctx, chat.id, { id: userId, name }, `${name} добавил(а) ${names}`);
      announceChatUpdated(ctx, chat.id);
    }
    return detail(chat.id, userId);
  });

  http.delete<MemberParams>("/api/chats/:id/members/:userId", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat } = requireManager(ctx, req.params.id, userId);
    const target = findMembership(ctx, chat.id, req.params.userId);
    if (!target) throw notFound("Участник не найден", "MEMBER_NOT_FOUND");
    if (target.user_id === userId) throw badRequest("Чтобы выйти из группы, покиньте её", "SELF_REMOVE");
    if (target.role === "owner") throw forbidden("Владельца нельзя исключить", "OWNER");
    ctx.sql("DELETE FROM chat_members WHERE chat_id = ? AND user_id = ?").run(chat.id, target.user_id);
    announceChatRemoved(ctx, chat.id, [target.user_id]);
    const name = displayName(ctx, userId);
    postSystemMessage(ctx, chat.id, { id: userId, name }, `${name} исключил(а) ${displayName(ctx, target.user_id)}`);
    announceChatUpdated(ctx, chat.id);
    return detail(chat.id, userId);
  });

  http.post<MemberParams>("/api/chats/:id/members/:userId/role", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat, membership } = requireManager(ctx, req.params.id, userId);
    if (membership.role !== "owner") throw forbidden("Назначать роли может только владелец", "NOT_OWNER");
    const body = parse(roleSchema, req.body);
    const target = findMembership(ctx, chat.id, req.params.userId);
    if (!target) throw notFound("Участник не найден", "MEMBER_NOT_FOUND");
    if (target.role === "owner") throw badRequest("Роль владельца меняется передачей группы", "OWNER");
    if (target.role !== body.role) {
      ctx.sql("UPDATE chat_members SET role = ? WHERE chat_id = ? AND user_id = ?").run(body.role, chat.id, target.user_id);
      announceChatUpdated(ctx, chat.id);
    }
    return detail(chat.id, userId);
  });

  http.post<IdParams>("/api/chats/:id/transfer", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat, membership } = requireManager(ctx, req.params.id, userId);
    if (membership.role !== "owner") throw forbidden("Передать группу может только владелец", "NOT_OWNER");
    const body = parse(transferSchema, req.body);
    if (body.userId === userId) throw badRequest("Вы уже владелец группы", "ALREADY_OWNER");
    if (!findMembership(ctx, chat.id, body.userId)) throw notFound("Участник не найден", "MEMBER_NOT_FOUND");
    ctx.tx(() => {
      ctx.sql("UPDATE chat_members SET role = 'admin' WHERE chat_id = ? AND user_id = ?").run(chat.id, userId);
      ctx.sql("UPDATE chat_members SET role = 'owner' WHERE chat_id = ? AND user_id = ?").run(chat.id, body.userId);
    });
    const name = displayName(ctx, userId);
    postSystemMessage(ctx, chat.id, { id: userId, name }, `${displayName(ctx, body.userId)} теперь владелец группы`);
    announceChatUpdated(ctx, chat.id);
    return detail(chat.id, userId);
  });

  http.post<IdParams>("/api/chats/:id/leave", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat, membership } = requireMember(ctx, req.params.id, userId);
    if (chat.type === "direct") hideDirect(chat, membership);
    else leaveGroup(ctx, chat.id, membership, { notice: true });
    return { ok: true };
  });

  http.delete<IdParams>("/api/chats/:id", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat, membership } = requireMember(ctx, req.params.id, userId);
    if (chat.type === "direct") hideDirect(chat, membership);
    else if (membership.role === "owner") deleteChat(ctx, chat.id);
    else throw forbidden("Удалить группу может только владелец", "NOT_OWNER");
    return { ok: true };
  });

  /** A deleted direct chat disappears for the caller only, with its history up to now. */
  function hideDirect(chat: ChatRow, membership: MembershipRow): void {
    ctx
      .sql("UPDATE chat_members SET hidden = 1, cleared_seq = ?, last_read_seq = MAX(last_read_seq, ?), pinned = 0, archived = 0 WHERE chat_id = ? AND user_id = ?")
      .run(chat.last_seq, chat.last_seq, chat.id, membership.user_id);
    announceChatRemoved(ctx, chat.id, [membership.user_id]);
  }

  http.patch<IdParams>("/api/chats/:id/preferences", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat } = requireMember(ctx, req.params.id, userId);
    const body = parse(chatPreferencesSchema, req.body);
    for (const field of ["pinned", "muted", "archived"] as const) {
      const value = body[field];
      if (value !== undefined) {
        ctx.sql(`UPDATE chat_members SET ${field} = ? WHERE chat_id = ? AND user_id = ?`).run(value ? 1 : 0, chat.id, userId);
      }
    }
    announceChatUpdated(ctx, chat.id, userId);
    return detail(chat.id, userId);
  });

  http.post<IdParams>("/api/chats/:id/read", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const body = parse(readMarkSchema, req.body);
    markRead(ctx, req.params.id, userId, body.seq);
    return { ok: true };
  });

  http.get<IdParams>("/api/chats/:id/media", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat, membership } = requireMember(ctx, req.params.id, userId);
    const rows = ctx
      .sql<FileRow>(
        `SELECT f.* FROM files f JOIN messages m ON m.id = f.message_id
         WHERE m.chat_id = ? AND m.seq > ? AND m.deleted_at IS NULL
           AND NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = ?)
         ORDER BY m.seq DESC, f.position`,
      )
      .all(chat.id, membership.cleared_seq, userId);
    return rows.map(attachmentRecord);
  });
}
