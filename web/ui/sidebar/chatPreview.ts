import { t } from "@lingui/core/macro";
import type { Chat } from "@ombrix/protocol";
import { truncateText } from "../format/format";

/** The second line of a chat row: what the last message says, in a few words, in the active language. */
export function chatPreview(chat: Chat): string {
  const last = chat.lastMessage;
  if (!last) return t`Нет сообщений`;
  if (last.deletedAt) return t`сообщение удалено`;
  if (last.type === "system") return last.text ?? "";
  const text = truncateText(last.text ?? "");
  if (text) return text;
  return last.attachments.length > 0 ? t`вложение` : "";
}

/** Read mark for the user's own last message: none when someone else wrote it. */
export function readMark(chat: Chat, userId: string | undefined): "read" | "sent" | null {
  const last = chat.lastMessage;
  if (!last || !userId || last.senderId !== userId) return null;
  return last.readCount > 0 ? "read" : "sent";
}

/** Time shown at the right of the row. */
export function rowTimestamp(chat: Chat): string {
  return chat.lastMessage?.createdAt ?? chat.lastActivityAt;
}

/** Sum of the unread counters of a list. */
export function unreadTotal(chats: readonly Chat[] | undefined): number {
  return (chats ?? []).reduce((sum, chat) => sum + Math.max(0, chat.unreadCount), 0);
}
