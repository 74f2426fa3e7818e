import type { Chat, Member, Role } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { forbidden, notFound } from "../http/errors.ts";
import { iso } from "../util.ts";
import { findUser, memberRecord, peerRecord, type UserRow } from "../users/views.ts";
import { messageRecord, type MessageRow } from "../messages/views.ts";

export interface ChatRow {
  id: string;
  type: "direct" | "group";
  title: string | null;
  description: string | null;
  avatar_url: string | null;
  direct_key: string | null;
  last_seq: number;
  created_at: number;
  last_activity_at: number;
}

export interface MembershipRow {
  chat_id: string;
  user_id: string;
  role: Role;
  joined_at: number;
  last_read_seq: number;
  cleared_seq: number;
  hidden: number;
  pinned: number;
  muted: number;
  archived: number;
}

export function findChat(ctx: Ctx, id: string): ChatRow | undefined {
  return ctx.sql<ChatRow>("SELECT * FROM chats WHERE id = ?").get(id);
}

export function findMembership(ctx: Ctx, chatId: string, userId: string): MembershipRow | undefined {
  return ctx.sql<MembershipRow>("SELECT * FROM chat_members WHERE chat_id = ? AND user_id = ?").get(chatId, userId);
}

export function memberIds(ctx: Ctx, chatId: string): string[] {
  return ctx.sql<{ user_id: string }>("SELECT user_id FROM chat_members WHERE chat_id = ?").all(chatId).map((r) => r.user_id);
}

/**
 * The chat and the caller's membership. A chat the caller does not belong to is reported as missing,
 * so its existence is not revealed; a direct chat the caller deleted counts as missing too.
 */
export function requireMember(ctx: Ctx, chatId: string, userId: string, opts: { allowHidden?: boolean } = {}) {
  const chat = findChat(ctx, chatId);
  const membership = chat ? findMembership(ctx, chatId, userId) : undefined;
  if (!chat || !membership || (membership.hidden && !opts.allowHidden)) throw notFound("Чат не найден", "CHAT_NOT_FOUND");
  return { chat, membership };
}

/** Group administration: owner or admin. */
export function requireManager(ctx: Ctx, chatId: string, userId: string) {
  const found = requireMember(ctx, chatId, userId);
  if (found.chat.type !== "group") throw forbidden("Доступно только в группах", "NOT_A_GROUP");
  if (found.membership.role === "member") throw forbidden("Нужны права администратора", "NOT_ADMIN");
  return found;
}

export function directPeerId(chat: ChatRow, viewerId: string): string | null {
  if (chat.type !== "direct" || !chat.direct_key) return null;
  const [a, b] = chat.direct_key.split(":");
  return a === viewerId ? (b ?? null) : (a ?? null);
}

const ROLE_ORDER: Record<Role, number> = { owner: 0, admin: 1, member: 2 };

export function chatMembers(ctx: Ctx, chatId: string, viewerId: string): Member[] {
  const rows = ctx
    .sql<UserRow & { role: Role; joined_at: number }>(
      "SELECT u.*, m.role, m.joined_at FROM chat_members m JOIN users u ON u.id = m.user_id WHERE m.chat_id = ?",
    )
    .all(chatId);
  rows.sort((a, b) => ROLE_ORDER[a.role] - ROLE_ORDER[b.role] || a.joined_at - b.joined_at);
  return rows.map((row) => memberRecord(ctx, row, row.role, viewerId));
}

export function unreadCount(ctx: Ctx, membership: MembershipRow): number {
  const row = ctx
    .sql<{ n: number }>(
      `SELECT COUNT(*) AS n FROM messages WHERE chat_id = ? AND seq > ? AND sender_id != ? AND deleted_at IS NULL`,
    )
    .get(membership.chat_id, Math.max(membership.last_read_seq, membership.cleared_seq), membership.user_id);
  return row?.n ?? 0;
}

export function lastVisibleMessage(ctx: Ctx, membership: MembershipRow): MessageRow | undefined {
  return ctx
    .sql<MessageRow>(
      `SELECT * FROM messages m WHERE m.chat_id = ? AND m.seq > ?
         AND NOT EXISTS (SELECT 1 FROM hidden_messages h WHERE h.message_id = m.id AND h.user_id = ?)
       ORDER BY m.seq DESC LIMIT 1`,
    )
    .get(membership.chat_id, membership.cleared_seq, membership.user_id);
}

/** The Chat record as `viewerId` sees it. */
export function chatRecord(ctx: Ctx, chat: ChatRow, membership: MembershipRow, opts: { members?: boolean } = {}): Chat {
  const viewerId = membership.user_id;
  const peerId = directPeerId(chat, viewerId);
  const peerRow = peerId ? findUser(ctx, peerId) : undefined;
  const last = lastVisibleMessage(ctx, membership);
  const memberCount = ctx.sql<{ n: number }>("SELECT COUNT(*) AS n FROM chat_members WHERE chat_id = ?").get(chat.id)?.n ?? 0;
  const record: Chat = {
    id: chat.id,
    type: chat.type,
    title: chat.type === "direct" ? (peerRow?.display_name ?? "Удалённый аккаунт") : (chat.title ?? ""),
    avatarUrl: chat.type === "direct" ? (peerRow?.avatar_url ?? null) : chat.avatar_url,
    description: chat.description,
    createdAt: iso(chat.created_at),
    lastMessage: last ? messageRecord(ctx, last, viewerId) : null,
    lastActivityAt: iso(chat.last_activity_at),
    unreadCount: unreadCount(ctx, membership),
    pinned: membership.pinned === 1,
    muted: membership.muted === 1,
    archived: membership.archived === 1,
    memberCount,
    myRole: membership.role,
    peer: peerRow ? peerRecord(ctx, peerRow, viewerId) : null,
  };
  if (opts.members) record.members = chatMembers(ctx, chat.id, viewerId);
  return record;
}

/** Convenience: the chat as one user sees it, with members. */
export function chatFor(ctx: Ctx, chatId: string, userId: string): Chat | null {
  const chat = findChat(ctx, chatId);
  const membership = chat ? findMembership(ctx, chatId, userId) : undefined;
  return chat && membership ? chatRecord(ctx, chat, membership, { members: true }) : null;
}
