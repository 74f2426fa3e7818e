import type { Ctx } from "../context.ts";
import { findUser } from "../users/views.ts";
import { postSystemMessage } from "../messages/announce.ts";
import { removeStoredFiles } from "../files/storage.ts";
import { chatFor, findChat, findMembership, memberIds, type MembershipRow } from "./views.ts";

/** Each member's devices get the chat as that member sees it (roles, unread counts and preferences differ). */
export function announceChatUpdated(ctx: Ctx, chatId: string, onlyUserId?: string): void {
  for (const userId of onlyUserId ? [onlyUserId] : memberIds(ctx, chatId)) {
    // A direct chat the member deleted stays out of their lists until a new message brings it back.
    if (findMembership(ctx, chatId, userId)?.hidden) continue;
    const chat = chatFor(ctx, chatId, userId);
    if (chat) ctx.hub.toUser(userId, "chat:updated", { chat });
  }
}

export function announceChatCreated(ctx: Ctx, chatId: string, userIds: string[]): void {
  for (const userId of userIds) {
    ctx.hub.joinChat(userId, chatId);
    const chat = chatFor(ctx, chatId, userId);
    if (chat) ctx.hub.toUser(userId, "chat:created", { chat });
  }
}

export function announceChatRemoved(ctx: Ctx, chatId: string, userIds: string[]): void {
  for (const userId of userIds) {
    ctx.hub.leaveChat(userId, chatId);
    ctx.hub.toUser(userId, "chat:removed", { chatId });
  }
}

export function displayName(ctx: Ctx, userId: string): string {
  return findUser(ctx, userId)?.display_name ?? "Пользователь";
}

/** Deletes a chat with its messages and files for everyone. */
export function deleteChat(ctx: Ctx, chatId: string): void {
  const members = memberIds(ctx, chatId);
  const keys = ctx.sql<{ storage_key: string }>("SELECT storage_key FROM files WHERE chat_id = ?").all(chatId);
  ctx.tx(() => {
    ctx.sql("DELETE FROM files WHERE chat_id = ?").run(chatId);
    ctx.sql("DELETE FROM chats WHERE id = ?").run(chatId);
  });
  removeStoredFiles(ctx, keys.map((k) => k.storage_key));
  announceChatRemoved(ctx, chatId, members);
}

/**
 * A member leaves a group. An owner who leaves hands the group to the longest-serving admin, or else the
 * longest-serving member; a group left empty is deleted.
 */
export function leaveGroup(ctx: Ctx, chatId: string, membership: MembershipRow, opts: { notice: boolean }): void {
  const userId = membership.user_id;
  const name = displayName(ctx, userId);
  let newOwner: string | null = null;
  const remaining = ctx.tx(() => {
    ctx.sql("DELETE FROM chat_members WHERE chat_id = ? AND user_id = ?").run(chatId, userId);
    const rest = ctx
      .sql<{ user_id: string; role: string }>(
        "SELECT user_id, role FROM chat_members WHERE chat_id = ? ORDER BY CASE role WHEN 'admin' THEN 0 ELSE 1 END, joined_at",
      )
      .all(chatId);
    if (membership.role === "owner" && rest[0]) {
      newOwner = rest[0].user_id;
      ctx.sql("UPDATE chat_members SET role = 'owner' WHERE chat_id = ? AND user_id = ?").run(chatId, newOwner);
    }
    return rest.length;
  });
  if (remaining === 0) {
    deleteChat(ctx, chatId);
    announceChatRemoved(ctx, chatId, [userId]);
    return;
  }
  announceChatRemoved(ctx, chatId, [userId]);
  if (opts.notice) {
    postSystemMessage(ctx, chatId, { id: userId, name }, `${name} покинул(а) группу`);
    if (newOwner) postSystemMessage(ctx, chatId, { id: userId, name }, `${displayName(ctx, newOwner)} теперь владелец группы`);
  }
  announceChatUpdated(ctx, chatId);
}

export function chatExists(ctx: Ctx, chatId: string): boolean {
  return findChat(ctx, chatId) !== undefined;
}
