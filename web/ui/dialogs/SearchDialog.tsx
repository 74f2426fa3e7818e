import { useState } from "react";
import { MIN_SEARCH_LENGTH, useSearchMessages } from "../../core/cache";
import { useAppStore } from "../../core/store";
import { formatListTime, truncateText } from "../format/format";
import { Modal, Skeleton, cx, useDebouncedValue } from "../elements";
import { SearchInput } from "./SearchInput";
import { takeMessageSearchSeed } from "./searchSeed";

type Scope = "all" | "chat";

/** Message search, everywhere or within the open chat; a result opens its chat. */
export default function MessageSearchDialog() {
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

  const open = (id: string) => {
    openChat(id);
    setDialog(null);
  };

  return (
    <Modal open size="lg" title="Поиск сообщений" onClose={() => setDialog(null)}>
      <div className="qz-dialog-stack">
        <div className="qz-search-row">
          <SearchInput
            data-autofocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder="Что искать?"
            aria-label="Что искать?"
          />
          <div className="qz-segmented qz-search-scope" role="group" aria-label="Где искать">
            {(
              [
                ["all", "Везде"],
                ["chat", "В чате"],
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
          {searchable && search.isSuccess && search.data.length === 0 && "Сообщений не найдено"}
        </div>
        {results.length > 0 && (
          <ul className="qz-search-results" aria-label="Найденные сообщения">
            {results.map((message) => (
              <li key={message.id}>
                <button type="button" className="qz-search-result" onClick={() => open(message.chatId)}>
                  <span className="qz-search-result__head">
                    <span className="qz-search-result__sender">{message.senderName}</span>
                    <span className="qz-search-result__time">{formatListTime(message.createdAt)}</span>
                  </span>
                  <span className="qz-search-result__text">{truncateText(message.text || "вложение", 160)}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Modal>
  );
}
