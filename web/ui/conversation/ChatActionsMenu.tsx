import { useQueryClient } from "@tanstack/react-query";
import { useLingui } from "@lingui/react/macro";
import { Trash2 } from "lucide-react";
import type { Chat } from "@ombrix/protocol";
import { chatsApi } from "../../core/api";
import { queryKeys } from "../../core/cache";
import { appState } from "../../core/store";
import { MenuItem, PopupMenu, reportFailure } from "../elements";
import { ChatFlagItems } from "../sidebar/ChatFlagItems";
import { flipChatFlag, type ChatFlag } from "../sidebar/chatWrites";
import { MenuKeys } from "./MenuKeys";

/** The header's menu: pin, mute, archive, and leave or delete the chat. */
export function ChatActionsMenu({ chat, open, onClose }: { chat: Chat; open: boolean; onClose: () => void }) {
  const client = useQueryClient();
  const { t } = useLingui();
  const group = chat.type === "group";
  const fail = (error: unknown) => reportFailure(error);

  const toggle = (flag: ChatFlag) => {
    onClose();
    flipChatFlag(client, chat, flag).catch(fail);
  };

  const leaveOrDelete = () => {
    onClose();
    const question = group ? t`Покинуть группу?` : t`Удалить чат у себя? У собеседника история сохранится.`;
    if (!window.confirm(question)) return;
    (group ? chatsApi.leave(chat.id) : chatsApi.remove(chat.id)).then(() => {
      appState().closeChat();
      void client.invalidateQueries({ queryKey: queryKeys.chatLists() });
      appState().toast(group ? t`Вы покинули группу` : t`Чат удалён`, undefined, "success");
    }, fail);
  };

  return (
    <MenuKeys open={open}>
      <PopupMenu open={open} onClose={onClose} align="end" className="qz-conv-menu">
        <ChatFlagItems chat={chat} iconSize={16} onToggle={toggle} />
        <MenuItem danger icon={<Trash2 size={16} />} onClick={leaveOrDelete}>
          {group ? t`Покинуть группу` : t`Удалить чат`}
        </MenuItem>
      </PopupMenu>
    </MenuKeys>
  );
}
