import { t } from "@lingui/core/macro";
import type { QueryClient } from "@tanstack/react-query";
import type { Chat, Id, ServerEvents } from "@ombrix/protocol";
import { presentNotification, type NotificationRequest } from "../../platform";
import { refreshSession, type RefreshOutcome } from "../session/refresh";
import { accessToken } from "../api/tokens";
import { appState } from "../store/store";
import { markChatRead, upsertChat } from "../cache/chatOps";
import { queryKeys } from "../cache/keys";
import { replaceMessage, updateMessageList } from "../cache/messageOps";
import { playMessageSound } from "./sound";
import { messageNotification } from "./notify";
import { sendRead, subscribeChat } from "./connection";

/** What the handlers reach outside the cache and the store; replaced in tests. */
export interface RealtimeEffects {
  notify(request: NotificationRequest): void;
  playSound(): void;
  sendRead(chatId: Id, seq: number): void;
  subscribe(chatId: Id): void;
  refresh(): Promise<RefreshOutcome>;
  isVisible(): boolean;
}

export const defaultEffects: RealtimeEffects = {
  notify: (request) => void presentNotification(request),
  playSound: playMessageSound,
  sendRead,
  subscribe: subscribeChat,
  refresh: refreshSession,
  isVisible: () => typeof document === "undefined" || document.visibilityState === "visible",
};

export type EventHandlers = { [K in keyof ServerEvents]?: (payload: ServerEvents[K]) => void };

export function createEventHandlers(client: QueryClient, fx: RealtimeEffects = defaultEffects): EventHandlers {
  const activeList = queryKeys.chats(false);
  const archivedList = queryKeys.chats(true);
  const invalidate = (queryKey: readonly unknown[], exact = false) => void client.invalidateQueries({ queryKey, exact });
  const loaded = (key: readonly unknown[]) => client.getQueryData<Chat[]>(key);

  return {
    ready: ({ chatIds }) => {
      for (const id of chatIds) fx.subscribe(id);
      const store = appState();
      store.setConnection("online");
      invalidate(queryKeys.chatLists());
      if (store.activeChatId) invalidate(queryKeys.messages(store.activeChatId));
    },

    "message:new": ({ chatId, message, chat: payloadChat }) => {
      const store = appState();
      const mine = message.senderId === store.user?.id;
      const inView = chatId === store.activeChatId && fx.isVisible();

      updateMessageList(client, chatId, (view) => ({
        ...view,
        messages: [...view.messages.filter((item) => item.id !== message.id), message],
        chatSeq: Math.max(view.chatSeq, message.seq),
      }));

      // Functional writes, so that they are replayed onto a list fetch that is running meanwhile.
      const touch = (item: Chat): Chat => ({ ...item, lastMessage: message, lastActivityAt: message.createdAt });
      const bump = (list: Chat[] | undefined, count: (item: Chat) => number) => {
        const item = list?.find((entry) => entry.id === chatId);
        return list && item ? upsertChat(list, { ...touch(item), unreadCount: count(item) }) : undefined;
      };
      let listed: Chat | undefined;
      const active = loaded(activeList);
      if (active) {
        if (!active.some((item) => item.id === chatId)) {
          invalidate(activeList, true);
        } else {
          // Counted once: a repeated event, or a chat that arrived with this message already counted.
          client.setQueryData<Chat[]>(activeList, (list) =>
            bump(list, (item) => (mine || inView ? 0 : item.unreadCount + (item.lastMessage?.id === message.id ? 0 : 1))),
          );
          listed = loaded(activeList)?.find((item) => item.id === chatId);
        }
      }
      const inArchive = loaded(archivedList)?.find((item) => item.id === chatId);
      if (inArchive) client.setQueryData<Chat[]>(archivedList, (list) => bump(list, (item) => item.unreadCount));

      if (!mine && !inView) {
        const chat = listed ?? payloadChat;
        if (chat && !chat.muted && store.user?.notifyMessages) fx.notify(messageNotification(chat, message));
        // A group message carries no chat, so an archived chat is looked up to honour its mute.
        if (store.soundEnabled && !(chat ?? inArchive)?.muted) fx.playSound();
      }
      if (inView && store.user) fx.sendRead(chatId, message.seq);
    },

    "message:updated": ({ chatId, message }) => {
      replaceMessage(client, chatId, message);
      invalidate(queryKeys.pinned(chatId));
    },

    "message:deleted": ({ chatId, messageId, message }) => {
      updateMessageList(client, chatId, (view) => ({
        ...view,
        messages: message
          ? view.messages.map((item) => (item.id === messageId ? message : item))
          : view.messages.filter((item) => item.id !== messageId),
      }));
      if (message) invalidate(queryKeys.pinned(chatId));
    },

    "message:reactions": ({ chatId, messageId, reactions }) => {
      updateMessageList(client, chatId, (view) => ({
        ...view,
        messages: view.messages.map((item) => (item.id === messageId ? { ...item, reactions } : item)),
      }));
    },

    "message:read": ({ chatId, userId }) => {
      const store = appState();
      if (chatId === store.activeChatId) invalidate(queryKeys.messages(chatId));
      if (store.user && userId === store.user.id) {
        markChatRead(client, chatId);
      }
    },

    "typing:update": ({ chatId, userId, displayName, isTyping }) => {
      const store = appState();
      if (isTyping) store.setTyping(chatId, { userId, displayName, at: Date.now() });
      else store.clearTyping(chatId, userId);
    },

    "presence:update": ({ userId, presence, lastSeenAt }) => {
      appState().setPresence(userId, presence, lastSeenAt ?? null);
    },

    "chat:created": ({ chat }) => {
      fx.subscribe(chat.id);
      client.setQueryData<Chat[]>(activeList, (list) => upsertChat(list, chat));
      invalidate(activeList, true);
    },

    "chat:updated": ({ chat }) => {
      // The chat belongs to the list its own `archived` flag names. Lists that were never loaded stay
      // absent: a one-chat list written there would pass for the whole list until it went stale.
      const [home, other] = chat.archived ? [archivedList, activeList] : [activeList, archivedList];
      client.setQueryData<Chat[]>(home, (list) => (list ? upsertChat(list, chat) : undefined));
      client.setQueryData<Chat[]>(other, (list) =>
        list?.some((item) => item.id === chat.id) ? list.filter((item) => item.id !== chat.id) : undefined,
      );
      client.setQueryData(queryKeys.chat(chat.id), chat);
    },

    "chat:removed": ({ chatId }) => {
      for (const key of [activeList, archivedList]) {
        client.setQueryData<Chat[]>(key, (list) => list?.filter((item) => item.id !== chatId));
      }
      const store = appState();
      if (store.activeChatId === chatId) {
        store.closeChat();
        store.toast(t`Чат больше недоступен`, undefined, "info");
      }
    },

    "user:updated": ({ user, self }) => {
      const store = appState();
      if (self && store.user && store.user.id === user.id) store.setUser(user);
      invalidate(queryKeys.chatLists());
      if (store.activeChatId) invalidate(queryKeys.chat(store.activeChatId));
    },

    "session:revoked": ({ sessionId }) => {
      if (sessionId === "all") {
        // Only a refusal ends the session here; a refresh that could not be done keeps it.
        void fx.refresh().then((outcome) => {
          if (outcome.kind !== "refused") return;
          accessToken.set(null);
          const store = appState();
          store.setUser(null);
          store.setStatus("anon");
        });
        return;
      }
      invalidate(queryKeys.sessions());
      appState().toast(t`Одна из сессий завершена`, undefined, "info");
    },
  };
}
