import { useId, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useLingui } from "@lingui/react/macro";
import type { Id, UserSummary } from "@ombrix/protocol";
import { chatsApi } from "../../core/api";
import { MIN_SEARCH_LENGTH, useSearchUsers } from "../../core/cache";
import { appState, useAppStore } from "../../core/store";
import { Modal, Skeleton, useDebouncedValue, reportFailure } from "../elements";
import { showNewChat } from "../sidebar/chatWrites";
import { SearchInput } from "./SearchInput";
import { UserPickRow } from "./UserPickRow";

/** Find a person and open the direct chat with them. */
export default function NewChatDialog() {
  const client = useQueryClient();
  const { t } = useLingui();
  const setDialog = useAppStore((s) => s.setDialog);
  const hintId = useId();
  const [text, setText] = useState("");
  const debounced = useDebouncedValue(text, 320);
  const search = useSearchUsers(debounced);
  // Rows stay clickable while a start runs, so several may be running at once.
  const [starting, setStarting] = useState<ReadonlySet<Id>>(new Set());
  const tooShort = debounced.length < MIN_SEARCH_LENGTH;
  const searchable = debounced.trim().length >= MIN_SEARCH_LENGTH;
  const found = searchable && search.isSuccess ? search.data : [];

  const start = async (user: UserSummary) => {
    setStarting((set) => new Set(set).add(user.id));
    try {
      const chat = await chatsApi.createDirect(user.id);
      showNewChat(client, chat);
      setText("");
    } catch (error) {
      reportFailure(error);
    } finally {
      setStarting((set) => {
        const next = new Set(set);
        next.delete(user.id);
        return next;
      });
    }
  };

  return (
    <Modal open size="md" title={t`Новый чат`} description={t`Поиск по username или имени`} onClose={() => setDialog(null)}>
      <div className="qz-dialog-stack">
        <SearchInput
          data-autofocus
          value={text}
          onChange={(e) => setText(e.target.value)}
          placeholder={t`Например, bob`}
          aria-label={t`Поиск по username или имени`}
          aria-describedby={hintId}
        />
        <div id={hintId} aria-live="polite" className="qz-dialog-note">
          {tooShort && t`Введите минимум 2 символа.`}
          {!tooShort && searchable && search.isSuccess && search.data.length === 0 && t`Никого не нашли. Проверьте username.`}
        </div>
        {searchable && search.isFetching && search.data === undefined && <Skeleton height="3rem" width="100%" />}
        {found.length > 0 && (
          <div className="qz-pick-list">
            {found.map((user) => (
              <UserPickRow key={user.id} user={user} selected={starting.has(user.id)} onToggle={() => void start(user)} />
            ))}
          </div>
        )}
      </div>
    </Modal>
  );
}
