import { Archive, ArchiveRestore, Bell, BellOff, Pin, PinOff } from "lucide-react";
import type { Chat } from "@ombrix/protocol";
import { Trans } from "@lingui/react/macro";
import { MenuItem } from "../elements";
import type { ChatFlag } from "./chatWrites";

/** The pin, mute and archive items that the chat list's and the conversation's menus share. */
export function ChatFlagItems({ chat, iconSize, onToggle }: { chat: Chat; iconSize: number; onToggle: (flag: ChatFlag) => void }) {
  return (
    <>
      <MenuItem icon={chat.pinned ? <PinOff size={iconSize} /> : <Pin size={iconSize} />} onClick={() => onToggle("pinned")}>
        {chat.pinned ? <Trans>Открепить чат</Trans> : <Trans>Закрепить чат</Trans>}
      </MenuItem>
      <MenuItem icon={chat.muted ? <Bell size={iconSize} /> : <BellOff size={iconSize} />} onClick={() => onToggle("muted")}>
        {chat.muted ? <Trans>Включить уведомления</Trans> : <Trans>Отключить уведомления</Trans>}
      </MenuItem>
      <MenuItem
        icon={chat.archived ? <ArchiveRestore size={iconSize} /> : <Archive size={iconSize} />}
        onClick={() => onToggle("archived")}
      >
        {chat.archived ? <Trans>Вернуть из архива</Trans> : <Trans>В архив</Trans>}
      </MenuItem>
    </>
  );
}
