import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useLingui } from "@lingui/react/macro";
import type { Chat, Message } from "@ombrix/protocol";
import { MIN_SEARCH_LENGTH, queryKeys, useSearchMessages } from "../../core/cache";
import { jumpToMessage } from "../conversation/messageJump";
import { useAppStore } from "../../core/store";
import { formatListTime, truncateText } from "../format/format";
import { Modal, Skeleton, cx, useDebouncedValue } from "../elements";
import { SearchInput } from "./SearchInput";
import { takeMessageSearchSeed } from "./searchSeed";

type Scope = "all" | "chat";

/** Message search, everywhere or within the open chat; a result names its chat and opens it at the message. */
export default function MessageSearchDialog() {
  const { t } = useLingui();
  const activeChatId = useAppStore((s) => s.activeChatId);
  const setDialog = useAppStore((s) => s.setDialog);
  const openChat = useAppStore((s) => s.openChat);
  const [text, setText] = useState(takeMessageSearchSeed);
  const [scope, setScope] = useState<Scope>("all");
  const debounced = useDebouncedValue(text, 350);
  const chatId = scope === "chat" && activeChatId ? activeChatId : null;
  const search = useSearchMessages(debounced, chatId);
  const searchable = debounced.trim().length >= MIN_SEARCH_LENGTH;
  const results = searchable && search.isSuccess ? search.data : [];

  const client = useQueryClient();
  // The chat of a result, from the chats the cache holds (both lists, or the chat itself).
  const chatTitle = (chatId: string) =>
    [queryKeys.chats(false), queryKeys.chats(true)]
      .flatMap((key) => client.getQueryData<Chat[]>(key) ?? [])
      .find((chat) => chat.id === chatId)?.title ?? client.getQueryData<Chat>(queryKeys.chat(chatId))?.title;

  const open = (message: Message) => {
    jumpToMessage(message);
    openChat(message.chatId);
    setDialog(null);
  };

  return (
    <Modal open size="lg" title={t`Поиск сообщений`} onClose={() => setDialog(null)}>
      <div className="qz-dialog-stack">
        <div className="qz-search-row">
          <SearchInput
            data-autofocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder={t`Что искать?`}
            aria-label={t`Что искать?`}
          />
          <div className="qz-segmented qz-search-scope" role="group" aria-label={t`Где искать`}>
            {(
              [
                ["all", t`Везде`],
                ["chat", t`В чате`],
              ] as const
            ).map(([value, label]) => (
              <button
                key={value}
                type="button"
                aria-pressed={scope === value}
                disabled={value === "chat" && !activeChatId}
                className={cx("qz-segmented__option", scope === value && "qz-segmented__option--on")}
                onClick={() => setScope(value)}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
        {searchable && search.isFetching && search.data === undefined && <Skeleton height="4rem" width="100%" />}
        <div aria-live="polite" className="qz-dialog-note">
          {searchable && search.isSuccess && search.data.length === 0 && t`Сообщений не найдено`}
        </div>
        {results.length > 0 && (
          <ul className="qz-search-results" aria-label={t`Найденные сообщения`}>
            {results.map((message) => {
              const title = chatTitle(message.chatId);
              return (
              <li key={message.id}>
                <button type="button" className="qz-search-result" onClick={() => open(message)}>
                  <span className="qz-search-result__head">
                    {title && <span className="qz-search-result__chat">{title}</span>}
                    <span className="qz-search-result__sender">{message.senderName}</span>
                    <span className="qz-search-result__time">{formatListTime(message.createdAt)}</span>
                  </span>
                  <span className="qz-search-result__text">{truncateText(message.text || t`вложение`, 160)}</span>
                </button>
              </li>
              );
            })}
          </ul>
        )}
      </div>
    </Modal>
  );
}
