import { useCallback, useState } from "react";
import { useLingui } from "@lingui/react/macro";
import { ArrowLeft, BellOff, Info, MoreVertical, Users } from "lucide-react";
import type { Chat } from "@ombrix/protocol";
import { useAppStore } from "../../core/store";
import { Avatar, IconButton, cx } from "../elements";
import { formatPresence } from "../format/format";
import { ChatActionsMenu } from "./ChatActionsMenu";
import { membersText } from "./memberCount";
import { TypingLine } from "./TypingLine";
import { useFreshTyping } from "./useFreshTyping";

/** The peer's presence: the live entry wins over the chat record, field by field. */
function usePeerPresence(chat: Chat) {
  const live = useAppStore((s) => (chat.peer ? s.presence[chat.peer.id] : undefined));
  const peer = chat.peer;
  if (!peer) return null;
  return { presence: live?.presence ?? peer.presence, lastSeenAt: live?.lastSeenAt ?? peer.lastSeenAt };
}

export function statusText(chat: Chat, peer: ReturnType<typeof usePeerPresence>): string {
  if (chat.type === "group") return membersText(chat.memberCount);
  return peer ? formatPresence(peer.presence, peer.lastSeenAt) : "";
}

export function ConversationHeader({ chat }: { chat: Chat }) {
  const { t } = useLingui();
  const closeChat = useAppStore((s) => s.closeChat);
  const setInfoOpen = useAppStore((s) => s.setInfoOpen);
  const typing = useFreshTyping(chat.id);
  const peer = usePeerPresence(chat);
  const [menuOpen, setMenuOpen] = useState(false);
  const closeMenu = useCallback(() => setMenuOpen(false), []);

  return (
    <header className={cx("qz-conv__header", "qz-safe-top", menuOpen && "qz-conv__header--menu-open")}>
      <IconButton label={t`К списку чатов`} className="qz-conv__back" onClick={closeChat}>
        <ArrowLeft size={20} />
      </IconButton>
      <button type="button" className="qz-conv__title" onClick={() => setInfoOpen(true)}>
        <Avatar name={chat.title} src={chat.avatarUrl} size={38} online={peer?.presence === "online"} />
        <span className="qz-conv__lines">
          <span className="qz-conv__name">
            <span className="qz-conv__name-text">{chat.title}</span>
            {chat.muted && <BellOff size={14} aria-label={t`уведомления отключены`} />}
            {chat.type === "group" && <Users size={14} aria-label={t`группа`} />}
          </span>
          <span className="qz-conv__status">{typing.length > 0 ? <TypingLine chatId={chat.id} /> : statusText(chat, peer)}</span>
        </span>
      </button>
      <IconButton label={t`Информация о чате`} onClick={() => setInfoOpen(true)}>
        <Info size={19} />
      </IconButton>
      <div className="qz-conv__actions">
        <IconButton
          label={t`Действия с чатом`}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          active={menuOpen}
          onMouseDown={(event) => menuOpen && event.stopPropagation()}
          onClick={() => setMenuOpen((open) => !open)}
        >
          <MoreVertical size={19} />
        </IconButton>
        <ChatActionsMenu chat={chat} open={menuOpen} onClose={closeMenu} />
      </div>
    </header>
  );
}
