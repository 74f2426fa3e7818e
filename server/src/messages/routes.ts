import type { FastifyInstance } from "fastify";
import {
  deleteMessageSchema,
  editMessageSchema,
  type ForwardRef,
  messageListQuerySchema,
  MESSAGES,
  messageSearchQuerySchema,
  pinnedQuerySchema,
  reactionSchema,
  sendMessageSchema,
} from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { badRequest, conflict, forbidden, HttpError, notFound, parse } from "../http/errors.ts";
import { requireCaller } from "../auth/sessions.ts";
import { userRate } from "../http/user-rates.ts";
import { directPeerId, requireMember, type ChatRow } from "../chats/views.ts";
import { isBlocked, findUser } from "../users/views.ts";
import { copyFilesOfMessage, removeStoredFiles } from "../files/storage.ts";
import { announceNewMessage } from "./announce.ts";
import { insertMessage } from "./store.ts";
import { findMessage, messageRecord, messageRecords, visibleTo, type FileRow, type MessageRow } from "./views.ts";

type IdParams = { Params: { id: string } };

const VISIBLE = `NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = @viewer)`;

export function messageRoutes(http: FastifyInstance, ctx: Ctx): void {
  const sendRate = userRate(ctx.config.rates.messages, "Слишком много сообщений, подождите немного");
  const reactionRate = userRate(ctx.config.rates.reactions, "Слишком много реакций, подождите немного");
  /** The message and the caller's membership of its chat; hidden from non-members. */
  const visibleMessage = (messageId: string, userId: string) => {
    const row = findMessage(ctx, messageId);
    if (!row) throw notFound("Сообщение не найдено", "MESSAGE_NOT_FOUND");
    const found = (() => {
      try {
        return requireMember(ctx, row.chat_id, userId);
      } catch {
        throw notFound("Сообщение не найдено", "MESSAGE_NOT_FOUND");
      }
    })();
    if (row.seq <= found.membership.cleared_seq) throw notFound("Сообщение не найдено", "MESSAGE_NOT_FOUND");
    return { row, ...found };
  };

  http.get<IdParams>("/api/chats/:id/messages", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { chat, membership } = requireMember(ctx, req.params.id, userId);
    const query = parse(messageListQuerySchema, req.query);
    const floor = Math.max(membership.cleared_seq, query.afterSeq ?? 0);
    const params = { chat: chat.id, floor, before: query.beforeSeq ?? Number.MAX_SAFE_INTEGER, limit: query.limit, viewer: userId };
    // Only afterSeq: the oldest messages after it (reading forward); otherwise the newest before beforeSeq.
    const forward = query.afterSeq !== undefined && query.beforeSeq === undefined;
    const rows = ctx
      .sql<MessageRow>(
        `SELECT * FROM messages m WHERE m.chat_id = @chat AND m.seq > @floor AND m.seq < @before AND ${VISIBLE}
         ORDER BY m.seq ${forward ? "ASC" : "DESC"} LIMIT @limit`,
      )
      .all(params);
    if (!forward) rows.reverse();
    const first = rows[0];
    const hasMore =
      ctx
        .sql(`SELECT 1 FROM messages m WHERE m.chat_id = @chat AND m.seq > @cleared AND m.seq < @first AND ${VISIBLE} LIMIT 1`)
        .get({ chat: chat.id, cleared: membership.cleared_seq, first: first ? first.seq : params.before, viewer: userId }) !== undefined;
    return { items: messageRecords(ctx, rows, userId), hasMore, chatSeq: chat.last_seq };
  });

  http.post<IdParams>("/api/chats/:id/messages", async (req, reply) => {
    const { userId } = requireCaller(ctx, req);
    const { chat } = requireMember(ctx, req.params.id, userId);
    const body = parse(sendMessageSchema, req.body);
    const clientId = body.clientId;

    // The same clientId from the same sender is the same message: a repeated send returns it.
    const earlier = ctx.sql<MessageRow>("SELECT * FROM messages WHERE sender_id = ? AND client_id = ? AND system = 0").get(userId, clientId);
    if (earlier) {
      if (earlier.chat_id !== chat.id) throw conflict("Этот clientId уже использован в другом чате", "CLIENT_ID_TAKEN");
      return { message: messageRecord(ctx, earlier, userId) };
    }

    checkMayWrite(chat, userId);
    const attachmentIds = [...new Set(body.attachmentIds)];
    let files = attachmentIds.map((id) => {
      const file = ctx.sql<FileRow>("SELECT * FROM files WHERE id = ? AND uploader_id = ?").get(id, userId);
      if (!file) throw notFound("Вложение не найдено", "ATTACHMENT_NOT_FOUND");
      if (file.message_id) throw conflict("Вложение уже отправлено", "ATTACHMENT_USED");
      if (file.chat_id && file.chat_id !== chat.id) throw badRequest("Вложение загружено для другого чата", "ATTACHMENT_OTHER_CHAT");
      return file;
    });
    const replyTarget = body.replyToId ? findMessage(ctx, body.replyToId) : undefined;
    // A message the sender cannot see (from before they joined) is as unknown as one that does not exist.
    if (body.replyToId && (!replyTarget || replyTarget.chat_id !== chat.id || !visibleTo(ctx, replyTarget, userId))) {
      throw notFound("Сообщение для ответа не найдено", "REPLY_NOT_FOUND");
    }
    let forwardedFrom: ForwardRef | null = null;
    if (body.forwardedFromId) {
      const { row: source } = visibleMessage(body.forwardedFromId, userId);
      if (source.deleted_at !== null || source.system) throw badRequest("Это сообщение нельзя переслать", "NOT_FORWARDABLE");
      // Forwarding a forward keeps the original author.
      forwardedFrom = source.forwarded_from
        ? (JSON.parse(source.forwarded_from) as ForwardRef)
        : { id: source.id, chatId: source.chat_id, senderId: source.sender_id, senderName: source.sender_name };
      // Forwards are sent without attachments; the original's files travel with them.
      if (files.length === 0) files = copyFilesOfMessage(ctx, source.id, userId, chat.id);
    }
    if (!body.text?.trim() && files.length === 0) throw new HttpError(400, [MESSAGES.messageEmpty], "VALIDATION_ERROR");
    const text = body.text?.trim() ? body.text.trim() : null;
    sendRate.spend(userId);
    const senderName = ctx.sql<{ display_name: string }>("SELECT display_name FROM users WHERE id = ?").get(userId)?.display_name ?? "";
    const { row, revealedFor } = insertMessage(ctx, {
      chatId: chat.id,
      senderId: userId,
      senderName,
      type: files[0]?.kind ?? "text",
      text,
      clientId,
      replyToId: body.replyToId ?? null,
      forwardedFrom: forwardedFrom ? JSON.stringify(forwardedFrom) : null,
      attachmentIds: files.map((f) => f.id),
    });
    const message = announceNewMessage(ctx, row, revealedFor, chat.type, files, replyTarget);
    reply.code(201);
    return { message };
  });

  /** In a direct chat a blocked person cannot write to the one who blocked them (nor the other way round). */
  function checkMayWrite(chat: ChatRow, userId: string): void {
    const peerId = directPeerId(chat, userId);
    if (!peerId) return;
    if (isBlocked(ctx, peerId, userId)) throw forbidden("Пользователь ограничил круг лиц, которые могут ему писать", "BLOCKED_BY_PEER");
    if (isBlocked(ctx, userId, peerId)) throw forbidden("Вы заблокировали этого пользователя", "PEER_BLOCKED");
    if (!findUser(ctx, peerId)) throw forbidden("Аккаунт удалён", "PEER_DELETED");
  }

  http.patch<IdParams>("/api/messages/:id", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { row } = visibleMessage(req.params.id, userId);
    const body = parse(editMessageSchema, req.body);
    if (row.sender_id !== userId || row.system) throw forbidden("Изменить можно только своё сообщение", "NOT_AUTHOR");
    if (row.deleted_at !== null) throw badRequest("Сообщение удалено", "MESSAGE_DELETED");
    if (row.type !== "text") throw badRequest("Изменить можно только текстовое сообщение", "NOT_TEXT");
    ctx.sql("UPDATE messages SET text = ?, edited_at = ? WHERE id = ?").run(body.text, Date.now(), row.id);
    return announceUpdated(row.id, userId);
  });

  function announceUpdated(messageId: string, viewerId: string) {
    const updated = findMessage(ctx, messageId);
    if (!updated) throw notFound("Сообщение не найдено", "MESSAGE_NOT_FOUND");
    ctx.hub.toChatPerUser(updated.chat_id, "message:updated", (uid) =>
      visibleTo(ctx, updated, uid) ? { chatId: updated.chat_id, message: messageRecord(ctx, updated, uid) } : null,
    );
    return messageRecord(ctx, updated, viewerId);
  }

  http.delete<IdParams>("/api/messages/:id", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { row, chat, membership } = visibleMessage(req.params.id, userId);
    const body = parse(deleteMessageSchema, req.body);
    if (!body.forEveryone) {
      ctx.sql("INSERT OR IGNORE INTO hidden_messages (user_id, message_id) VALUES (?, ?)").run(userId, row.id);
      ctx.hub.toUser(userId, "message:deleted", { chatId: chat.id, messageId: row.id });
      return { message: messageRecord(ctx, row, userId) };
    }
    // Group managers may remove other members' messages; system notices stay.
    const moderator = chat.type === "group" && membership.role !== "member";
    if (row.system || (row.sender_id !== userId && !moderator)) throw forbidden("Удалить можно только своё сообщение", "NOT_AUTHOR");
    if (row.deleted_at === null) {
      const keys = ctx.sql<{ storage_key: string }>("SELECT storage_key FROM files WHERE message_id = ?").all(row.id);
      ctx.tx(() => {
        ctx.sql("UPDATE messages SET text = NULL, deleted_at = ?, pinned_at = NULL WHERE id = ?").run(Date.now(), row.id);
        ctx.sql("DELETE FROM reactions WHERE message_id = ?").run(row.id);
        ctx.sql("DELETE FROM files WHERE message_id = ?").run(row.id);
      });
      removeStoredFiles(ctx, keys.map((k) => k.storage_key));
      const tombstone = findMessage(ctx, row.id);
      if (tombstone) {
        ctx.hub.toChatPerUser(chat.id, "message:deleted", (uid) =>
          visibleTo(ctx, tombstone, uid) ? { chatId: chat.id, messageId: row.id, message: messageRecord(ctx, tombstone, uid) } : null,
        );
      }
    }
    const current = findMessage(ctx, row.id) ?? row;
    return { message: messageRecord(ctx, current, userId) };
  });

  http.post<IdParams>("/api/messages/:id/reactions", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const { row, chat } = visibleMessage(req.params.id, userId);
    const body = parse(reactionSchema, req.body);
    if (row.deleted_at !== null || row.system) throw badRequest("На это сообщение нельзя отреагировать", "NOT_REACTABLE");
    reactionRate.spend(userId);
    const removed = ctx.sql("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?").run(row.id, userId, body.emoji);
    if (removed.changes === 0) {
      ctx.sql("INSERT INTO reactions (message_id, user_id, emoji, created_at) VALUES (?, ?, ?, ?)").run(row.id, userId, body.emoji, Date.now());
    }
    ctx.hub.toChatPerUser(chat.id, "message:reactions", (uid) =>
      visibleTo(ctx, row, uid) ? { chatId: chat.id, messageId: row.id, reactions: messageRecord(ctx, row, uid).reactions } : null,
    );
    return messageRecord(ctx, row, userId);
  });

  const setPin = (messageId: string, userId: string, pinned: boolean) => {
    const { row, chat, membership } = visibleMessage(messageId, userId);
    if (chat.type === "group" && membership.role === "member") throw forbidden("Закреплять сообщения могут администраторы", "NOT_ADMIN");
    if (row.deleted_at !== null || row.system) throw badRequest("Это сообщение нельзя закрепить", "NOT_PINNABLE");
    if ((row.pinned_at !== null) !== pinned) {
      ctx.sql("UPDATE messages SET pinned_at = ? WHERE id = ?").run(pinned ? Date.now() : null, row.id);
    }
    return announceUpdated(row.id, userId);
  };
  http.post<IdParams>("/api/messages/:id/pin", async (req) => setPin(req.params.id, requireCaller(ctx, req).userId, true));
  http.delete<IdParams>("/api/messages/:id/pin", async (req) => setPin(req.params.id, requireCaller(ctx, req).userId, false));

  http.get("/api/messages/pinned", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const query = parse(pinnedQuerySchema, req.query);
    const { membership } = requireMember(ctx, query.chatId, userId);
    const rows = ctx
      .sql<MessageRow>(
        `SELECT * FROM messages m WHERE m.chat_id = @chat AND m.pinned_at IS NOT NULL AND m.deleted_at IS NULL
           AND m.seq > @cleared AND ${VISIBLE} ORDER BY m.pinned_at DESC`,
      )
      .all({ chat: query.chatId, cleared: membership.cleared_seq, viewer: userId });
    return messageRecords(ctx, rows, userId);
  });

  http.get("/api/messages/search", async (req) => {
    const { userId } = requireCaller(ctx, req);
    const query = parse(messageSearchQuerySchema, req.query);
    if (query.chatId) requireMember(ctx, query.chatId, userId);
    const pattern = `%${query.q.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
    const rows = ctx
      .sql<MessageRow>(
        `SELECT m.* FROM messages m JOIN chat_members cm ON cm.chat_id = m.chat_id AND cm.user_id = @viewer
         WHERE cm.hidden = 0 AND m.seq > cm.cleared_seq AND m.deleted_at IS NULL AND m.system = 0
           AND ulower(m.text) LIKE ulower(@pattern) ESCAPE '\\' AND (@chat IS NULL OR m.chat_id = @chat) AND ${VISIBLE}
         ORDER BY m.created_at DESC, m.seq DESC LIMIT @limit`,
      )
      .all({ viewer: userId, pattern, chat: query.chatId ?? null, limit: query.limit });
    return messageRecords(ctx, rows, userId);
  });

}
