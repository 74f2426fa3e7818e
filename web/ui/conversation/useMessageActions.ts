import { useMemo } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { t } from "@lingui/core/macro";
import type { Message } from "@ombrix/protocol";
import { messagesApi } from "../../core/api";
import { queryKeys, replaceMessage } from "../../core/cache";
import { appState } from "../../core/store";
import { reportFailure } from "../elements";

const fail = (error: unknown) => reportFailure(error);

/** The server-side actions on one message; each writes the answer into the cache or raises a toast. */
export function useMessageActions(message: Message) {
  const client = useQueryClient();
  return useMemo(() => {
    const { id, chatId } = message;
    const pinChanged = (answer: Message) => {
      replaceMessage(client, chatId, answer);
      void client.invalidateQueries({ queryKey: queryKeys.pinned(chatId) });
      appState().toast(answer.pinnedAt ? t`Сообщение закреплено` : t`Закрепление снято`, undefined, "success");
    };
    return {
      react: (emoji: string) =>
        messagesApi.react(id, emoji).then((answer) => replaceMessage(client, chatId, answer), fail),
      togglePin: (pinned: boolean) => (pinned ? messagesApi.unpin(id) : messagesApi.pin(id)).then(pinChanged, fail),
      remove: () => {
        if (!window.confirm(t`Удалить сообщение для всех?`)) return Promise.resolve();
        return messagesApi.remove(id).then(({ message: tombstone }) => {
          replaceMessage(client, chatId, tombstone);
          void client.invalidateQueries({ queryKey: queryKeys.pinned(chatId) });
        }, fail);
      },
      copy: (text: string) => {
        // The toast does not wait for the clipboard's answer.
        void navigator.clipboard?.writeText(text).catch(() => undefined);
        appState().toast(t`Текст скопирован`, undefined, "success");
      },
    };
  }, [client, message]);
}
