import { useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Ban, LogOut, Trash2, UserPlus, Users } from "lucide-react";
import type { Chat } from "@ombrix/protocol";
import { Button } from "../elements";
import { formatListTime } from "../format/format";
import { AddMembersDialog } from "./AddMembersDialog";
import { deleteGroup, leaveChat, toggleBlock } from "./chatAdmin";
import { GroupSettingsDialog } from "./GroupSettingsDialog";
import { roleLabel, type ChatPermissions } from "./roles";
import { useReturnFocus } from "./useReturnFocus";

const CREATED_DATE = new Intl.DateTimeFormat("ru-RU", { day: "2-digit", month: "2-digit", year: "numeric" });

export const DELETE_GROUP_QUESTION = "Удалить группу для всех участников?";

function ValueRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="qz-info__row">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

type OpenDialog = "settings" | "members" | null;

/** Dates, the user's role and the actions this role may take on the chat. */
export function InfoTab({ chat, can }: { chat: Chat; can: ChatPermissions }) {
  const client = useQueryClient();
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const rememberOpener = useReturnFocus(dialog !== null);
  const open = (name: OpenDialog) => {
    rememberOpener();
    setDialog(name);
  };
  const close = () => setDialog(null);
  const group = chat.type === "group";

  const confirmDelete = () => {
    if (window.confirm(DELETE_GROUP_QUESTION)) void deleteGroup(client, chat);
  };

  return (
    <>
      <dl className="qz-info__values">
        <ValueRow label="Создан">{CREATED_DATE.format(new Date(chat.createdAt))}</ValueRow>
        {chat.lastMessage && <ValueRow label="Последнее сообщение">{formatListTime(chat.lastActivityAt)}</ValueRow>}
        {group && <ValueRow label="Ваша роль">{roleLabel(chat.myRole)}</ValueRow>}
      </dl>
      <div className="qz-info__actions">
        {can.manager && (
          <Button variant="secondary" size="sm" icon={<Users size={15} />} onClick={() => open("settings")}>
            Изменить название и описание
          </Button>
        )}
        {can.manager && (
          <Button variant="secondary" size="sm" icon={<UserPlus size={15} />} onClick={() => open("members")}>
            Добавить участников
          </Button>
        )}
        {!group && chat.peer && (
          <Button variant="secondary" size="sm" icon={<Ban size={15} />} onClick={() => void toggleBlock(client, chat)}>
            {chat.peer.blockedByMe ? "Разблокировать пользователя" : "Заблокировать пользователя"}
          </Button>
        )}
        <Button variant="secondary" size="sm" icon={<LogOut size={15} />} onClick={() => void leaveChat(client, chat)}>
          {group ? "Покинуть группу" : "Удалить чат"}
        </Button>
        {can.owner && (
          <Button variant="danger" size="sm" icon={<Trash2 size={15} />} onClick={confirmDelete}>
            Удалить группу
          </Button>
        )}
      </div>
      {dialog === "settings" && <GroupSettingsDialog chat={chat} onClose={close} />}
      {dialog === "members" && <AddMembersDialog chat={chat} onClose={close} />}
    </>
  );
}
