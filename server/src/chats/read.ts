import type { Ctx } from "../context.ts";
import { findUser } from "../users/views.ts";
import { requireMember } from "./views.ts";

/**
 * Moves the caller's read mark forward (never back, never past the newest message). The other members
 * learn of it only when the reader shares read receipts; the reader's own devices always do, so their
 * unread counts clear.
 */
export function markRead(ctx: Ctx, chatId: string, userId: string, seq: number): void {
  const { chat, membership } = requireMember(ctx, chatId, userId);
  const target = Math.min(seq, chat.last_seq);
  if (target <= membership.last_read_seq) return;
  ctx.sql("UPDATE chat_members SET last_read_seq = ? WHERE chat_id = ? AND user_id = ?").run(target, chatId, userId);
  const payload = { chatId, userId };
  if (findUser(ctx, userId)?.read_receipts === 1) ctx.hub.toChat(chatId, "message:read", payload);
  else ctx.hub.toUser(userId, "message:read", payload);
}
