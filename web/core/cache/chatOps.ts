import type { QueryClient } from "@tanstack/react-query";
import type { Chat, Id } from "@ombrix/protocol";
import { queryKeys } from "./keys";

function activityTime(chat: Chat): number {
  const time = Date.parse(chat.lastActivityAt);
  return Number.isNaN(time) ? 0 : time;
}

/** Pinned chats first, then the most recent activity first. */
export function compareChats(a: Chat, b: Chat): number {
  if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
  return activityTime(b) - activityTime(a);
}

/** Adds or replaces a chat in a list and re-sorts it (stable, so ties keep their order). */
export function upsertChat(list: Chat[] | null | undefined, chat: Chat): Chat[] {
  if (!list) return [chat];
  const index = list.findIndex((item) => item.id === chat.id);
  const next = index < 0 ? [...list, chat] : list.map((item, i) => (i === index ? chat : item));
  return next.sort(compareChats);
}

/** The chat has been read: no unread count in whichever list holds it, the ordinary one or the archive. */
export function markChatRead(client: QueryClient, chatId: Id): void {
  for (const archived of [false, true]) {
    client.setQueryData<Chat[]>(queryKeys.chats(archived), (list) =>
      list?.some((chat) => chat.id === chatId && chat.unreadCount !== 0)
        ? list.map((chat) => (chat.id === chatId ? { ...chat, unreadCount: 0 } : chat))
        : list,
    );
  }
}
