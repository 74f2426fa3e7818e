import { t } from "@lingui/core/macro";
import type { Chat, Message } from "@ombrix/protocol";
import type { NotificationRequest } from "../../platform";
import { truncateText } from "../text";

/** The desktop notification of a new message: group chats name the chat, direct ones the sender. */
export function messageNotification(chat: Chat, message: Message): NotificationRequest {
  const group = chat.type === "group";
  const text = truncateText(message.text, group ? 80 : 120) || t`вложение`;
  return {
    title: group ? chat.title : message.senderName,
    body: group ? `${message.senderName}: ${text}` : text,
    tag: `chat-${message.chatId}`,
    data: { chatId: message.chatId },
  };
}
