import { useId, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Search } from "lucide-react";
import { ph } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import type { UserSummary } from "@ombrix/protocol";
import { chatsApi } from "../../core/api";
import { MIN_SEARCH_LENGTH, useSearchUsers } from "../../core/cache";
import { appState } from "../../core/store";
import { Avatar, Button, Skeleton, TextInput, useDebouncedValue, reportFailure } from "../elements";
import { BlockedList } from "./BlockedList";
import { showNewChat } from "./chatWrites";

function FoundUser({ user, pending, onWrite }: { user: UserSummary; pending: boolean; onWrite: () => void }) {
  const { t } = useLingui();
  return (
    <li className="qz-person">
      <Avatar name={user.displayName} src={user.avatarUrl} size={38} online={user.presence === "online"} />
      <span className="qz-person__names">
        <span className="qz-person__name">{user.displayName}</span>
        <span className="qz-person__username">@{user.username}</span>
      </span>
      <Button variant="secondary" size="sm" loading={pending} onClick={onWrite} aria-label={t`Написать ${ph({ name: user.displayName })}`}>
        <Trans>Написать</Trans>
      </Button>
    </li>
  );
}

/** Find people by username or name and write to them; the blocked list below. */
export function ContactsPanel() {
  const client = useQueryClient();
  const { t } = useLingui();
  const hintId = useId();
  const [text, setText] = useState("");
  const debounced = useDebouncedValue(text, 350);
  const search = useSearchUsers(debounced);
  const [starting, setStarting] = useState(false);
  const tooShort = debounced.length < MIN_SEARCH_LENGTH;
  const searchable = debounced.trim().length >= MIN_SEARCH_LENGTH;
  const found = searchable && search.isSuccess ? search.data : [];

  const write = async (user: UserSummary) => {
    setStarting(true);
    try {
      const chat = await chatsApi.createDirect(user.id);
      showNewChat(client, chat);
      appState().setSection("chats");
    } catch (error) {
      reportFailure(error);
    } finally {
      setStarting(false);
    }
  };

  return (
    <div className="qz-contacts">
      <label className="qz-search-field">
        <Search className="qz-search-field__icon" size={15} aria-hidden="true" />
        <TextInput
          value={text}
          onChange={(e) => setText(e.target.value)}
          placeholder={t`Поиск по username или имени`}
          aria-label={t`Поиск пользователей`}
          aria-describedby={tooShort ? hintId : undefined}
        />
      </label>
      {tooShort && (
        <p className="qz-hint" id={hintId}>
          <Trans>Введите минимум 2 символа, чтобы найти человека по username.</Trans>
        </p>
      )}
      {searchable && search.isFetching && search.data === undefined && <Skeleton height="3.5rem" width="100%" />}
      <div aria-live="polite">
        {searchable && search.isSuccess && search.data.length === 0 && !tooShort && (
          <p className="qz-hint">
            <Trans>Пользователи не найдены</Trans>
          </p>
        )}
      </div>
      {found.length > 0 && (
        <ul className="qz-people" aria-label={t`Найденные пользователи`}>
          {found.map((user) => (
            <FoundUser key={user.id} user={user} pending={starting} onWrite={() => void write(user)} />
          ))}
        </ul>
      )}
      <h3 className="qz-section-heading">
        <Trans>Заблокированные</Trans>
      </h3>
      <BlockedList />
    </div>
  );
}
