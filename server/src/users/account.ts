import type { Ctx } from "../context.ts";
import { deleteChat, leaveGroup } from "../chats/service.ts";
import type { MembershipRow } from "../chats/views.ts";
import { removeStoredFiles } from "../files/storage.ts";

/**
 * Removes an account with everything it owns: sessions (their devices are signed out), direct chats,
 * group memberships (ownership passes on), messages, reactions and uploaded files.
 */
export function deleteAccount(ctx: Ctx, userId: string): void {
  const sessions = ctx.sql<{ id: string }>("SELECT id FROM sessions WHERE user_id = ?").all(userId);
  const memberships = ctx.sql<MembershipRow & { type: string }>(
    "SELECT m.*, c.type FROM chat_members m JOIN chats c ON c.id = m.chat_id WHERE m.user_id = ?",
  ).all(userId);
  for (const m of memberships) {
    if (m.type === "direct") deleteChat(ctx, m.chat_id);
    else leaveGroup(ctx, m.chat_id, m, { notice: true });
  }
  // Messages left in groups disappear for everyone.
  const messages = ctx.sql<{ id: string; chat_id: string }>("SELECT id, chat_id FROM messages WHERE sender_id = ? AND system = 0").all(userId);
  const keys = ctx.sql<{ storage_key: string }>("SELECT storage_key FROM files WHERE uploader_id = ?").all(userId);
  ctx.tx(() => {
    ctx.sql("DELETE FROM reactions WHERE user_id = ?").run(userId);
    ctx.sql("DELETE FROM files WHERE uploader_id = ?").run(userId);
    ctx.sql("DELETE FROM messages WHERE sender_id = ? AND system = 0").run(userId);
    ctx.sql("DELETE FROM users WHERE id = ?").run(userId);
  });
  // The sessions went with the account row.
  ctx.sessionCache.forgetUser(userId);
  removeStoredFiles(ctx, keys.map((k) => k.storage_key));
  for (const m of messages) ctx.hub.toChat(m.chat_id, "message:deleted", { chatId: m.chat_id, messageId: m.id });
  for (const s of sessions) ctx.hub.endSession(s.id);
}
