import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { ph } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import { X } from "lucide-react";
import type { UserSummary } from "@ombrix/protocol";
import { chatsApi } from "../../core/api";
import { MIN_SEARCH_LENGTH, useSearchUsers } from "../../core/cache";
import { appState, useAppStore } from "../../core/store";
import { Button, Modal, TextArea, TextInput, useDebouncedValue, reportFailure } from "../elements";
import { showNewChat } from "../sidebar/chatWrites";
import { SearchInput } from "./SearchInput";
import { UserPickRow } from "./UserPickRow";

export const MIN_GROUP_TITLE = 2;

/** Title, optional description and the members picked in order; creates the group and opens it. */
export default function NewGroupDialog() {
  const client = useQueryClient();
  const { t } = useLingui();
  const setDialog = useAppStore((s) => s.setDialog);
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [text, setText] = useState("");
  const [selection, setSelection] = useState<UserSummary[]>([]);
  const [creating, setCreating] = useState(false);
  const debounced = useDebouncedValue(text, 320);
  const search = useSearchUsers(debounced);
  const searchable = debounced.trim().length >= MIN_SEARCH_LENGTH;
  const found = searchable && search.isSuccess ? search.data : [];
  const trimmedTitle = title.trim();

  const toggle = (user: UserSummary) =>
    setSelection((list) => (list.some((u) => u.id === user.id) ? list.filter((u) => u.id !== user.id) : [...list, user]));

  const create = async () => {
    setCreating(true);
    try {
      const trimmedDescription = description.trim();
      const chat = await chatsApi.createGroup({
        title: trimmedTitle,
        ...(trimmedDescription ? { description: trimmedDescription } : {}),
        memberIds: selection.map((user) => user.id),
      });
      setTitle("");
      setDescription("");
      setSelection([]);
      setText("");
      showNewChat(client, chat);
      appState().toast(t`Группа создана`, undefined, "success");
    } catch (error) {
      reportFailure(error);
    } finally {
      setCreating(false);
    }
  };

  return (
    <Modal
      open
      size="md"
      title={t`Новая группа`}
      description={t`Название, описание и участники`}
      onClose={() => setDialog(null)}
      footer={
        <Button
          className="qz-dialog-wide"
          loading={creating}
          disabled={trimmedTitle.length < MIN_GROUP_TITLE}
          onClick={() => void create()}
        >
          <Trans>Создать группу</Trans>
        </Button>
      }
    >
      <div className="qz-dialog-stack">
        <TextInput
          data-autofocus
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          placeholder={t`Название группы`}
          aria-label={t`Название группы`}
        />
        <TextArea
          rows={2}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          placeholder={t`Описание (необязательно)`}
          aria-label={t`Описание группы`}
        />
        {selection.length > 0 && (
          <ul className="qz-chips" aria-label={t`Выбранные участники`}>
            {selection.map((user) => (
              <li key={user.id} className="qz-chip">
                <span>{user.displayName}</span>
                <button
                  type="button"
                  className="qz-chip__remove"
                  aria-label={t`Убрать ${ph({ name: user.displayName })}`}
                  title={t`Убрать`}
                  onClick={() => toggle(user)}
                >
                  <X size={11} />
                </button>
              </li>
            ))}
          </ul>
        )}
        <SearchInput
          value={text}
          onChange={(e) => setText(e.target.value)}
          placeholder={t`Добавить участников`}
          aria-label={t`Добавить участников`}
        />
        <div className="qz-pick-list qz-pick-list--scroll qz-scroll">
          {debounced.length < MIN_SEARCH_LENGTH ? (
            <p className="qz-dialog-note">
              <Trans>Начните вводить имя или username</Trans>
            </p>
          ) : (
            found.map((user) => (
              <UserPickRow
                key={user.id}
                user={user}
                selected={selection.some((u) => u.id === user.id)}
                onToggle={() => toggle(user)}
              />
            ))
          )}
        </div>
      </div>
    </Modal>
  );
}
