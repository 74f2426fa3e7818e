import { useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { useQueryClient } from "@tanstack/react-query";
import { Archive, ArchiveRestore, Bell, BellOff, Pin, PinOff } from "lucide-react";
import type { Chat } from "@ombrix/protocol";
import { MenuItem, PopupMenu } from "../elements";
import { toggleChatFlag, type ChatFlag } from "./chatWrites";

export interface ChatRowMenuProps {
  chat: Chat;
  anchor: HTMLElement;
  onClose: () => void;
}

/** Pin, mute and archive a chat straight from the list, with the labels of the conversation's menu. */
export function ChatRowMenu({ chat, anchor, onClose }: ChatRowMenuProps) {
  const client = useQueryClient();
  const holder = useRef<HTMLDivElement>(null);
  const rect = anchor.getBoundingClientRect();
  // Below the row when there is room, else above it; never wider than the window.
  const below = rect.bottom + 200 < window.innerHeight;
  const style = {
    position: "fixed" as const,
    top: below ? rect.bottom - 8 : undefined,
    bottom: below ? undefined : window.innerHeight - rect.top - 8,
    right: Math.max(8, window.innerWidth - rect.right + 8),
  };

  useLayoutEffect(() => {
    holder.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => {
      if (anchor.isConnected) anchor.focus();
    };
  }, [anchor]);

  const run = (flag: ChatFlag) => {
    onClose();
    void toggleChatFlag(client, chat, flag);
  };

  // On the page's body: the sidebar's blur would otherwise become the frame of the fixed position.
  return createPortal(
    <div ref={holder}>
      <PopupMenu open onClose={onClose} style={style} className="qz-chat-menu">
        <MenuItem icon={chat.pinned ? <PinOff size={15} /> : <Pin size={15} />} onClick={() => run("pinned")}>
          {chat.pinned ? "Открепить чат" : "Закрепить чат"}
        </MenuItem>
        <MenuItem icon={chat.muted ? <Bell size={15} /> : <BellOff size={15} />} onClick={() => run("muted")}>
          {chat.muted ? "Включить уведомления" : "Отключить уведомления"}
        </MenuItem>
        <MenuItem
          icon={chat.archived ? <ArchiveRestore size={15} /> : <Archive size={15} />}
          onClick={() => run("archived")}
        >
          {chat.archived ? "Вернуть из архива" : "В архив"}
        </MenuItem>
      </PopupMenu>
    </div>,
    document.body,
  );
}
