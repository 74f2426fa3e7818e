import type { Id } from "@ombrix/protocol";

/** Cache keys. "none" stands in a key only while its query does not run, so it never holds data. */
export const queryKeys = {
  chatLists: () => ["chats"] as const,
  chats: (archived: boolean) => ["chats", archived] as const,
  chat: (chatId?: Id | null) => ["chat", chatId || "none"] as const,
  messages: (chatId?: Id | null) => ["messages", chatId || "none"] as const,
  pinned: (chatId?: Id | null) => ["pinned", chatId || "none"] as const,
  sessions: () => ["sessions"] as const,
  searchUsers: (text: string) => ["users", "search", text.trim()] as const,
  searchMessages: (text: string, chatId?: Id | null) => ["messages", "search", text.trim(), chatId || "all"] as const,
  media: (chatId?: Id | null) => ["media", chatId || "none"] as const,
};
