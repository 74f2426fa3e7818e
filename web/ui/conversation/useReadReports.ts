import { useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import type { Id, Message } from "@ombrix/protocol";
import { flattenMessagePages, isPendingMessage, markChatRead, queryKeys, type MessagePages } from "../../core/cache";
import { sendRead } from "../../core/realtime";

const visible = () => document.visibilityState === "visible";

/**
 * Tells the server what the user has seen: the newest foreign message while the window is visible,
 * and again when the window comes back (which also refetches the history).
 */
export function useReadReports(chatId: Id, newest: Message | undefined, userId: Id | undefined) {
  const client = useQueryClient();
  const seq = newest?.seq;

  useEffect(() => {
    if (!newest || !userId || newest.senderId === userId || isPendingMessage(newest) || !visible()) return;
    sendRead(chatId, newest.seq);
    markChatRead(client, chatId);
    // Reported once per newest message: edits and reactions to it do not report again.
  }, [chatId, seq, userId]);

  useEffect(() => {
    const onVisibility = () => {
      if (!visible()) return;
      const cached = flattenMessagePages(client.getQueryData<MessagePages>(queryKeys.messages(chatId))).messages;
      const last = cached[cached.length - 1];
      if (last && last.senderId !== userId && !isPendingMessage(last)) sendRead(chatId, last.seq);
      void client.invalidateQueries({ queryKey: queryKeys.messages(chatId), exact: true });
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, [client, chatId, userId, seq]);
}
