import { infiniteQueryOptions, queryOptions, useInfiniteQuery, useQuery } from "@tanstack/react-query";
import { authApi, chatsApi, messagesApi, usersApi } from "../api/catalogue";
import type { Id, MessagePage } from "@ombrix/protocol";
import { queryKeys } from "./keys";
import { flattenMessagePages } from "./messageOps";

export const MESSAGE_PAGE_SIZE = 40;
/** Searches start from this many trimmed characters. */
export const MIN_SEARCH_LENGTH = 2;

/** Older page after `last`: only when it reported more and is not empty. */
export function nextPageParam(last: MessagePage): number | undefined {
  const first = last.items[0];
  return last.hasMore && first ? first.seq : undefined;
}

export const chatsQuery = (archived = false) =>
  queryOptions({ queryKey: queryKeys.chats(archived), queryFn: () => chatsApi.list(archived), staleTime: 20_000 });

export const chatQuery = (chatId?: Id | null) =>
  queryOptions({
    queryKey: queryKeys.chat(chatId),
    queryFn: () => chatsApi.get(chatId!),
    enabled: Boolean(chatId),
    staleTime: 10_000,
  });

export const messagesQuery = (chatId?: Id | null) =>
  infiniteQueryOptions({
    queryKey: queryKeys.messages(chatId),
    queryFn: ({ pageParam }) => messagesApi.list(chatId!, { beforeSeq: pageParam, limit: MESSAGE_PAGE_SIZE }),
    initialPageParam: undefined as number | undefined,
    getNextPageParam: nextPageParam,
    enabled: Boolean(chatId),
    staleTime: 5_000,
  });

export const pinnedQuery = (chatId?: Id | null) =>
  queryOptions({
    queryKey: queryKeys.pinned(chatId),
    queryFn: () => messagesApi.pinned(chatId!),
    enabled: Boolean(chatId),
    staleTime: 15_000,
  });

export const sessionsQuery = (enabled: boolean) =>
  queryOptions({ queryKey: queryKeys.sessions(), queryFn: () => authApi.sessions(), enabled, staleTime: 15_000 });

export const searchUsersQuery = (text: string) =>
  queryOptions({
    queryKey: queryKeys.searchUsers(text),
    queryFn: () => usersApi.search(text.trim()),
    enabled: text.trim().length >= MIN_SEARCH_LENGTH,
    staleTime: 10_000,
  });

export const searchMessagesQuery = (text: string, chatId?: Id | null) =>
  queryOptions({
    queryKey: queryKeys.searchMessages(text, chatId),
    queryFn: () => messagesApi.search(text.trim(), 30, chatId ?? undefined),
    enabled: text.trim().length >= MIN_SEARCH_LENGTH,
    staleTime: 5_000,
  });

export const mediaQuery = (chatId: Id | null | undefined, enabled: boolean) =>
  queryOptions({
    queryKey: queryKeys.media(chatId),
    queryFn: () => chatsApi.media(chatId!),
    enabled: enabled && Boolean(chatId),
    staleTime: 30_000,
  });

export const useChats = (archived = false) => useQuery(chatsQuery(archived));
export const useChat = (chatId?: Id | null) => useQuery(chatQuery(chatId));
/** The history as a view (`messages`, `chatSeq`, `hasMore`); `fetchNextPage` loads older messages. */
export const useMessages = (chatId?: Id | null) =>
  useInfiniteQuery({ ...messagesQuery(chatId), select: flattenMessagePages });
export const usePinned = (chatId?: Id | null) => useQuery(pinnedQuery(chatId));
export const useSessions = (enabled: boolean) => useQuery(sessionsQuery(enabled));
export const useSearchUsers = (text: string) => useQuery(searchUsersQuery(text));
export const useSearchMessages = (text: string, chatId?: Id | null) => useQuery(searchMessagesQuery(text, chatId));
export const useMedia = (chatId: Id | null | undefined, enabled: boolean) => useQuery(mediaQuery(chatId, enabled));
