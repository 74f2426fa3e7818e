import { useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Ban, LogOut, Trash2, UserPlus, Users } from "lucide-react";
import { Trans, useLingui } from "@lingui/react/macro";
import type { Chat } from "@ombrix/protocol";
import { Button } from "../elements";
import { activeLanguage } from "../../core/i18n";
import { i18n } from "../../core/i18n/runtime";
import { formatListTime } from "../format/format";
import { AddMembersDialog } from "./AddMembersDialog";
import { deleteGroup, leaveChat, toggleBlock } from "./chatAdmin";
import { GroupSettingsDialog } from "./GroupSettingsDialog";
import { roleLabel, type ChatPermissions } from "./roles";
import { useReturnFocus } from "./useReturnFocus";

// Russian shows the numeric "05.03.2025"; English names the month, which reads the same everywhere.
const CREATED_RU: Intl.DateTimeFormatOptions = { day: "2-digit", month: "2-digit", year: "numeric" };
const CREATED_EN: Intl.DateTimeFormatOptions = { dateStyle: "medium" };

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
  const { t } = useLingui();
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const rememberOpener = useReturnFocus(dialog !== null);
  const open = (name: OpenDialog) => {
    rememberOpener();
    setDialog(name);
  };
  const close = () => setDialog(null);
  const group = chat.type === "group";

  const confirmDelete = () => {
    if (window.confirm(t`Удалить группу для всех участников?`)) void deleteGroup(client, chat);
  };

  return (
    <>
      <dl className="qz-info__values">
        <ValueRow label={t`Создан`}>{i18n.date(chat.createdAt, activeLanguage() === "ru" ? CREATED_RU : CREATED_EN)}</ValueRow>
        {chat.lastMessage && <ValueRow label={t`Последнее сообщение`}>{formatListTime(chat.lastActivityAt)}</ValueRow>}
        {group && <ValueRow label={t`Ваша роль`}>{t(roleLabel(chat.myRole))}</ValueRow>}
      </dl>
      <div className="qz-info__actions">
        {can.manager && (
          <Button variant="secondary" size="sm" icon={<Users size={15} />} onClick={() => open("settings")}>
            <Trans>Изменить название и описание</Trans>
          </Button>
        )}
        {can.manager && (
          <Button variant="secondary" size="sm" icon={<UserPlus size={15} />} onClick={() => open("members")}>
            <Trans>Добавить участников</Trans>
          </Button>
        )}
        {!group && chat.peer && (
          <Button variant="secondary" size="sm" icon={<Ban size={15} />} onClick={() => void toggleBlock(client, chat)}>
            {chat.peer.blockedByMe ? <Trans>Разблокировать пользователя</Trans> : <Trans>Заблокировать пользователя</Trans>}
          </Button>
        )}
        <Button variant="secondary" size="sm" icon={<LogOut size={15} />} onClick={() => void leaveChat(client, chat)}>
          {group ? <Trans>Покинуть группу</Trans> : <Trans>Удалить чат</Trans>}
        </Button>
        {can.owner && (
          <Button variant="danger" size="sm" icon={<Trash2 size={15} />} onClick={confirmDelete}>
            <Trans>Удалить группу</Trans>
          </Button>
        )}
      </div>
      {dialog === "settings" && <GroupSettingsDialog chat={chat} onClose={close} />}
      {dialog === "members" && <AddMembersDialog chat={chat} onClose={close} />}
    </>
  );
}
