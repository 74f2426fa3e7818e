import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Trans, useLingui } from "@lingui/react/macro";
import type { Chat, Message } from "@ombrix/protocol";
import { messagesApi } from "../../core/api";
import { queryKeys, useChats } from "../../core/cache";
import { appState, generateId } from "../../core/store";
import { truncateText } from "../format/format";
import { membersText } from "../conversation/memberCount";
import { Avatar, Modal, Skeleton, reportFailure } from "../elements";

export interface ForwardDialogProps {
  message: Message;
  onClose: () => void;
}

function secondLine(chat: Chat): string {
  if (chat.type === "group") return membersText(chat.memberCount);
  return truncateText(chat.lastMessage?.text, 40);
}

/** Sends a copy of one message to a chosen chat; the server links it to the original. */
export default function ForwardDialog({ message, onClose }: ForwardDialogProps) {
  const client = useQueryClient();
  const { t } = useLingui();
  const chats = useChats(false);
  const [sending, setSending] = useState(false);

  const forward = async (chat: Chat) => {
    setSending(true);
    try {
      await messagesApi.send(chat.id, {
        clientId: generateId(),
        ...(message.text ? { text: message.text } : {}),
        forwardedFromId: message.id,
      });
      void client.invalidateQueries({ queryKey: queryKeys.messages(chat.id) });
      void client.invalidateQueries({ queryKey: queryKeys.chatLists() });
      appState().toast(t`Сообщение переслано`, undefined, "success");
      onClose();
    } catch (error) {
      reportFailure(error);
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal open size="sm" title={t`Переслать сообщение`} description={t`Выберите чат`} onClose={onClose}>
      {chats.data === undefined ? (
        chats.isFetching && <Skeleton height="3rem" width="100%" />
      ) : chats.data.length === 0 ? (
        <p className="qz-dialog-note">
          <Trans>Нет доступных чатов</Trans>
        </p>
      ) : (
        <ul className="qz-forward-list" aria-label={t`Чаты`}>
          {chats.data.map((chat) => (
            <li key={chat.id}>
              <button type="button" className="qz-forward-row" disabled={sending} onClick={() => void forward(chat)}>
                <Avatar name={chat.title} src={chat.avatarUrl} size={34} />
                <span className="qz-pick-row__names">
                  <span className="qz-pick-row__name">{chat.title}</span>
                  <span className="qz-pick-row__username">{secondLine(chat)}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
