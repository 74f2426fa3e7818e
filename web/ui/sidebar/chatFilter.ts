import type { Chat } from "@ombrix/protocol";

/** Chats whose title and last message text, joined by a space, contain the filter (any case). */
export function filterChats(chats: readonly Chat[], filter: string): readonly Chat[] {
  const needle = filter.trim().toLowerCase();
  if (!needle) return chats;
  return chats.filter((chat) => `${chat.title} ${chat.lastMessage?.text ?? ""}`.toLowerCase().includes(needle));
}
