import { useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Trans, useLingui } from "@lingui/react/macro";
import { Search } from "lucide-react";
import type { Chat, UserSummary } from "@ombrix/protocol";
import { useSearchUsers } from "../../core/cache";
import { Button, TextInput, useDebouncedValue } from "../elements";
import { addMember } from "../info/chatAdmin";
import { UserPickRow } from "./UserPickRow";

export interface AddMemberPanelProps {
  chat: Chat;
  onClose: () => void;
}

const DEBOUNCE_MS = 320;

/** Search that adds one user at a time to a group; stays open for more additions. */
export default function AddMemberPanel({ chat, onClose }: AddMemberPanelProps) {
  const client = useQueryClient();
  const { t } = useLingui();
  const [text, setText] = useState("");
  const debounced = useDebouncedValue(text, DEBOUNCE_MS);
  const search = useSearchUsers(debounced);
  const memberIds = new Set((chat.members ?? []).map((m) => m.userId));
  const candidates = (search.data ?? []).filter((user) => !memberIds.has(user.id));
  const searching = debounced.length >= 2;

  const pick = async (user: UserSummary) => {
    if (await addMember(client, chat.id, user.id)) setText("");
  };

  return (
    <div className="qz-add-members">
      <div className="qz-icon-input">
        <span className="qz-icon-input__icon" aria-hidden="true">
          <Search size={16} />
        </span>
        <TextInput
          value={text}
          onChange={(event) => setText(event.target.value)}
          placeholder={t`Найти пользователя`}
          aria-label={t`Найти пользователя`}
          autoFocus
        />
      </div>
      {searching && candidates.length === 0 ? (
        <p className="qz-add-members__note" role="status">
          <Trans>Нет подходящих пользователей</Trans>
        </p>
      ) : (
        <ul className="qz-add-members__list qz-scroll" aria-label={t`Найденные пользователи`}>
          {candidates.map((user) => (
            <li key={user.id}>
              <UserPickRow user={user} selected={false} onToggle={() => void pick(user)} />
            </li>
          ))}
        </ul>
      )}
      <Button variant="ghost" className="qz-add-members__done" onClick={onClose}>
        <Trans>Готово</Trans>
      </Button>
    </div>
  );
}

export { AddMemberPanel };
