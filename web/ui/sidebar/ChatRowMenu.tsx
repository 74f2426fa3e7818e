import { useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { useQueryClient } from "@tanstack/react-query";
import type { Chat } from "@ombrix/protocol";
import { PopupMenu } from "../elements";
import { ChatFlagItems } from "./ChatFlagItems";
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
        <ChatFlagItems chat={chat} iconSize={15} onToggle={run} />
      </PopupMenu>
    </div>,
    document.body,
  );
}
