import { useQueryClient } from "@tanstack/react-query";
import { Archive, ArchiveRestore, Bell, BellOff, Pin, PinOff, Trash2 } from "lucide-react";
import type { Chat } from "@ombrix/protocol";
import { chatsApi } from "../../core/api";
import { queryKeys } from "../../core/cache";
import { appState } from "../../core/store";
import { MenuItem, PopupMenu } from "../elements";
import { MenuKeys } from "./MenuKeys";
import { failureText } from "./useMessageActions";

type Flag = "pinned" | "muted" | "archived";

/** The header's menu: pin, mute, archive, and leave or delete the chat. */
export function ChatActionsMenu({ chat, open, onClose }: { chat: Chat; open: boolean; onClose: () => void }) {
  const client = useQueryClient();
  const group = chat.type === "group";
  const fail = (error: unknown) => appState().toast(failureText(error, "Не удалось выполнить действие"), undefined, "error");

  const toggle = (flag: Flag) => {
    onClose();
    chatsApi.preferences(chat.id, { [flag]: !chat[flag] }).then((updated) => {
      client.setQueryData(queryKeys.chat(chat.id), updated);
      void client.invalidateQueries({ queryKey: queryKeys.chatLists() });
    }, fail);
  };

  const leaveOrDelete = () => {
    onClose();
    const question = group ? "Покинуть группу?" : "Удалить чат у себя? У собеседника история сохранится.";
    if (!window.confirm(question)) return;
    (group ? chatsApi.leave(chat.id) : chatsApi.remove(chat.id)).then(() => {
      appState().closeChat();
      void client.invalidateQueries({ queryKey: queryKeys.chatLists() });
      appState().toast(group ? "Вы покинули группу" : "Чат удалён", undefined, "success");
    }, fail);
  };

  return (
    <MenuKeys open={open}>
      <PopupMenu open={open} onClose={onClose} align="end" className="qz-conv-menu">
        <MenuItem icon={chat.pinned ? <PinOff size={16} /> : <Pin size={16} />} onClick={() => toggle("pinned")}>
          {chat.pinned ? "Открепить чат" : "Закрепить чат"}
        </MenuItem>
        <MenuItem icon={chat.muted ? <Bell size={16} /> : <BellOff size={16} />} onClick={() => toggle("muted")}>
          {chat.muted ? "Включить уведомления" : "Отключить уведомления"}
        </MenuItem>
        <MenuItem icon={chat.archived ? <ArchiveRestore size={16} /> : <Archive size={16} />} onClick={() => toggle("archived")}>
          {chat.archived ? "Вернуть из архива" : "В архив"}
        </MenuItem>
        <MenuItem danger icon={<Trash2 size={16} />} onClick={leaveOrDelete}>
          {group ? "Покинуть группу" : "Удалить чат"}
        </MenuItem>
      </PopupMenu>
    </MenuKeys>
  );
}
