import { memo, type MouseEvent, type KeyboardEvent } from "react";
import { BellOff, Check, CheckCheck } from "lucide-react";
import { plural } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import type { Chat } from "@ombrix/protocol";
import { hapticTap } from "../../platform";
import { useQueryClient } from "@tanstack/react-query";
import { useAppStore } from "../../core/store";
import { queryKeys, refetchFailed } from "../../core/cache";
import { formatCount, formatListTime } from "../format/format";
import { Avatar, Badge, cx } from "../elements";
import { chatPreview, readMark, rowTimestamp } from "./chatPreview";
import { useFreshTyping } from "../conversation/useFreshTyping";

export interface ChatRowProps {
  chat: Chat;
  open: boolean;
  /** Whether Tab reaches this row (the list keeps one row in the Tab order). */
  tabbable?: boolean;
  /** Asks for the row's menu (right click, the context-menu key or Shift+F10). */
  onMenu?: (chat: Chat, anchor: HTMLElement) => void;
}

function TypingText({ names }: { names: string[] }) {
  const { t } = useLingui();
  const who = names.join(", ");
  const count = names.length;
  // One Russian wording for any number of people; English needs the count for "is" or "are".
  const typing = t`${plural(count, { other: `${who} печатает…` })}`;
  return (
    <span className="qz-chat-row__typing">
      <span className="qz-typing-dots" aria-hidden="true">
        <span className="qz-anim-bounce" />
        <span className="qz-anim-bounce" />
        <span className="qz-anim-bounce" />
      </span>
      <span className="qz-chat-row__preview-text">{typing}</span>
    </span>
  );
}

/** One chat in a list; a click opens it. */
export const ChatRow = memo(function ChatRow({ chat, open, tabbable = true, onMenu }: ChatRowProps) {
  const userId = useAppStore((s) => s.user?.id);
  const openChat = useAppStore((s) => s.openChat);
  const client = useQueryClient();
  const { t } = useLingui();
  const typing = useFreshTyping(chat.id).filter((entry) => entry.userId !== userId);
  const mark = readMark(chat, userId);
  const { unreadCount } = chat;
  const unread = unreadCount > 0;

  const onClick = () => {
    void hapticTap();
    openChat(chat.id);
    // The chat is already the open one but failed to load: asking for it again retries.
    void refetchFailed(client, queryKeys.chat(chat.id));
    void refetchFailed(client, queryKeys.messages(chat.id));
  };
  const onContextMenu = (event: MouseEvent<HTMLButtonElement>) => {
    if (!onMenu) return;
    event.preventDefault();
    onMenu(chat, event.currentTarget);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!onMenu) return;
    if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      onMenu(chat, event.currentTarget);
    }
  };

  return (
    <button
      type="button"
      className={cx("qz-chat-row", open && "qz-chat-row--open")}
      aria-current={open ? "true" : undefined}
      tabIndex={tabbable ? 0 : -1}
      data-chat-id={chat.id}
      onClick={onClick}
      onContextMenu={onContextMenu}
      onKeyDown={onKeyDown}
    >
      <Avatar name={chat.title} src={chat.avatarUrl} size={44} />
      <span className="qz-chat-row__body">
        <span className="qz-chat-row__line">
          <span className="qz-chat-row__title">{chat.title}</span>
          {chat.pinned && <span className="qz-chat-row__pinned">
              <Trans>закреплён</Trans>
            </span>}
          {chat.muted && <BellOff className="qz-chat-row__muted" size={12} aria-label={t`без звука`} />}
          <span className="qz-chat-row__time">{formatListTime(rowTimestamp(chat))}</span>
        </span>
        <span className="qz-chat-row__line">
          {typing.length > 0 ? (
            <TypingText names={typing.map((entry) => entry.displayName)} />
          ) : (
            <span className={cx("qz-chat-row__preview", unread && "qz-chat-row__preview--unread")}>
              {mark === "read" && <CheckCheck className="qz-chat-row__read" size={13} aria-label={t`прочитано`} />}
              {mark === "sent" && <Check className="qz-chat-row__sent" size={13} aria-label={t`отправлено`} />}
              <span className="qz-chat-row__preview-text">{chatPreview(chat)}</span>
            </span>
          )}
          {unread && (
            <span className="qz-chat-row__badge" aria-label={t`непрочитанных: ${unreadCount}`}>
              <Badge tone="accent">{formatCount(unreadCount)}</Badge>
            </span>
          )}
        </span>
      </span>
    </button>
  );
});
