import type { Ctx } from "../context.ts";
import { newId } from "../util.ts";
import type { MessageRow } from "./views.ts";

export interface NewMessage {
  chatId: string;
  senderId: string;
  senderName: string;
  type: string;
  text: string | null;
  clientId: string;
  replyToId?: string | null;
  forwardedFrom?: string | null;
  system?: boolean;
  attachmentIds?: string[];
}

/**
 * Stores a message under the chat's next `seq` and makes it the chat's newest activity. The sender has
 * read everything up to it; direct chats the other person had deleted come back for them.
 * Returns the stored row and the members whose deleted direct chat reappeared.
 */
export function insertMessage(ctx: Ctx, m: NewMessage): { row: MessageRow; revealedFor: string[] } {
  return ctx.tx(() => {
    const now = Date.now();
    const seqRow = ctx
      .sql<{ last_seq: number }>("UPDATE chats SET last_seq = last_seq + 1, last_activity_at = ? WHERE id = ? RETURNING last_seq")
      .get(now, m.chatId);
    if (!seqRow) throw new Error(`chat ${m.chatId} vanished`);
    const id = newId();
    const row = ctx
      .sql<MessageRow>(
        `INSERT INTO messages (id, chat_id, seq, sender_id, sender_name, type, text, client_id, reply_to_id, forwarded_from, system, created_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING *`,
      )
      .get(id, m.chatId, seqRow.last_seq, m.senderId, m.senderName, m.type, m.text, m.clientId, m.replyToId ?? null, m.forwardedFrom ?? null, m.system ? 1 : 0, now);
    if (!row) throw new Error("stored message missing");
    (m.attachmentIds ?? []).forEach((fileId, position) => {
      ctx.sql("UPDATE files SET message_id = ?, chat_id = ?, position = ? WHERE id = ?").run(id, m.chatId, position, fileId);
    });
    if (!m.system) {
      ctx
        .sql("UPDATE chat_members SET last_read_seq = MAX(last_read_seq, ?) WHERE chat_id = ? AND user_id = ?")
        .run(seqRow.last_seq, m.chatId, m.senderId);
    }
    const revealedFor = ctx
      .sql<{ user_id: string }>("UPDATE chat_members SET hidden = 0 WHERE chat_id = ? AND hidden = 1 RETURNING user_id")
      .all(m.chatId)
      .map((r) => r.user_id);
    return { row, revealedFor };
  });
}
