import type { Message } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { chatFor } from "../chats/views.ts";
import { insertMessage, type NewMessage } from "./store.ts";
import { newMessageRecord, type FileRow, type MessageRow } from "./views.ts";

/**
 * Tells every member's devices about a stored message; people whose direct chat reappeared get the chat
 * first. `attachments` and `reply` are the rows the send already read. Returns the message record, which
 * a new message has the same for every viewer.
 */
export function announceNewMessage(
  ctx: Ctx,
  row: MessageRow,
  revealedFor: string[],
  chatType: "direct" | "group",
  attachments: FileRow[] = [],
  reply?: MessageRow,
): Message {
  const message = newMessageRecord(row, attachments, reply);
  for (const userId of revealedFor) {
    ctx.hub.joinChat(userId, row.chat_id);
    const chat = chatFor(ctx, row.chat_id, userId);
    if (chat) ctx.hub.toUser(userId, "chat:created", { chat });
  }
  if (chatType === "direct") {
    // Two viewers at most: each gets the chat as they see it, for notifications about a chat not yet listed.
    ctx.hub.toChatPerUser(row.chat_id, "message:new", (userId) => ({
      chatId: row.chat_id,
      message,
      chat: chatFor(ctx, row.chat_id, userId) ?? undefined,
    }));
    return message;
  }
  // One packet for the whole group's room.
  ctx.hub.toChat(row.chat_id, "message:new", { chatId: row.chat_id, message });
  return message;
}

/** A service notice in a group ("… добавил(а) …"), stored and announced like any message. */
export function postSystemMessage(ctx: Ctx, chatId: string, actor: { id: string; name: string }, text: string): void {
  const message: NewMessage = {
    chatId,
    senderId: actor.id,
    senderName: actor.name,
    type: "system",
    text,
    clientId: `system-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`,
    system: true,
  };
  const { row, revealedFor } = insertMessage(ctx, message);
  announceNewMessage(ctx, row, revealedFor, "group");
}
