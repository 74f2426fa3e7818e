import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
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
      appState().toast("Группа создана", undefined, "success");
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
      title="Новая группа"
      description="Название, описание и участники"
      onClose={() => setDialog(null)}
      footer={
        <Button
          className="qz-dialog-wide"
          loading={creating}
          disabled={trimmedTitle.length < MIN_GROUP_TITLE}
          onClick={() => void create()}
        >
          Создать группу
        </Button>
      }
    >
      <div className="qz-dialog-stack">
        <TextInput
          data-autofocus
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          placeholder="Название группы"
          aria-label="Название группы"
        />
        <TextArea
          rows={2}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          placeholder="Описание (необязательно)"
          aria-label="Описание группы"
        />
        {selection.length > 0 && (
          <ul className="qz-chips" aria-label="Выбранные участники">
            {selection.map((user) => (
              <li key={user.id} className="qz-chip">
                <span>{user.displayName}</span>
                <button
                  type="button"
                  className="qz-chip__remove"
                  aria-label={`Убрать ${user.displayName}`}
                  title="Убрать"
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
          placeholder="Добавить участников"
          aria-label="Добавить участников"
        />
        <div className="qz-pick-list qz-pick-list--scroll qz-scroll">
          {debounced.length < MIN_SEARCH_LENGTH ? (
            <p className="qz-dialog-note">Начните вводить имя или username</p>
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
