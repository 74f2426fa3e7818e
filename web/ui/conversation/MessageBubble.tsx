import { memo, Suspense, useCallback, useState, type KeyboardEvent } from "react";
import { Trans, useLingui } from "@lingui/react/macro";
import { Pin } from "lucide-react";
import type { Chat, Message } from "@ombrix/protocol";
import { Avatar, cx, MenuItem, PopupMenu } from "../elements";
import { formatClockTime } from "../format/format";
import { AttachmentView } from "./AttachmentView";
import { ForwardDialog } from "./forwardDialog";
import { MenuKeys } from "./MenuKeys";
import { offeredActions, offersActions, type ActionHandlers, type MessageActionEntry } from "./messageActions";
import { MessageText } from "./MessageText";
import { ReactionPicker } from "./ReactionPicker";
import { useMessageActions } from "./useMessageActions";

export interface MessageBubbleProps {
  message: Message;
  mine: boolean;
  showAuthor: boolean;
  chat: Chat;
  onReply: (message: Message) => void;
  onEdit: (message: Message) => void;
  /** The list's one Tab stop: this row and its controls take the focus by Tab; other rows by the arrow keys. */
  current?: boolean;
}

function ReplyQuote({ reply }: { reply: NonNullable<Message["replyTo"]> }) {
  const { t } = useLingui();
  const text = reply.deleted ? t`сообщение удалено` : reply.text || t`вложение`;
  return (
    <div className="qz-msg__quote">
      <span className="qz-msg__quote-name">{reply.senderName}</span>
      <span className="qz-msg__quote-text">{text}</span>
    </div>
  );
}

function MetaLine({ message, mine }: { message: Message; mine: boolean }) {
  const { t } = useLingui();
  const read = message.readCount > 0;
  return (
    <span className="qz-msg__meta">
      <time dateTime={message.createdAt}>{formatClockTime(message.createdAt)}</time>
      {message.editedAt && (
        <span>
          <Trans>изменено</Trans>
        </span>
      )}
      {message.pinnedAt && <Pin size={11} aria-label={t`закреплено`} />}
      {mine &&
        (read ? (
          <span role="img" className="qz-msg__tick qz-msg__tick--read" aria-label={t`прочитано`} />
        ) : (
          <span role="img" className="qz-msg__tick" aria-label={t`отправлено`} />
        ))}
    </span>
  );
}

/** One message: quote, attachments, text, meta line, reactions, and its actions. */
export const MessageBubble = memo(function MessageBubble({ message, mine, showAuthor, chat, onReply, onEdit, current = false }: MessageBubbleProps) {
  const { t } = useLingui();
  const [menuOpen, setMenuOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [forwarding, setForwarding] = useState(false);
  const actions = useMessageActions(message);
  const closeMenu = useCallback(() => setMenuOpen(false), []);

  const tabIndex = current ? 0 : -1;

  if (message.system) {
    return (
      <div className="qz-msg-system" role="article" tabIndex={tabIndex} data-message-id={message.id}>
        <span>{message.text}</span>
      </div>
    );
  }

  const deleted = Boolean(message.deletedAt);
  const actionable = offersActions(message);
  const menu = offeredActions({ message, mine, chat });
  const handlers: ActionHandlers = {
    ...actions,
    reply: () => onReply(message),
    edit: () => onEdit(message),
    forward: () => setForwarding(true),
  };
  const run = (entry: MessageActionEntry) => {
    setMenuOpen(false);
    entry.run(message, handlers);
  };
  const react = (emoji: string) => void actions.react(emoji);
  // From the focused message itself: Enter or the context-menu key opens its actions.
  const onRowKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || !actionable) return;
    if (event.key === "Enter" || event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      setMenuOpen(true);
    }
  };

  return (
    <div
      className={cx("qz-msg", mine ? "qz-msg--mine" : "qz-msg--theirs", menuOpen ? "qz-msg--menu" : pickerOpen && "qz-msg--picker")}
      role="article"
      aria-label={`${message.senderName}, ${formatClockTime(message.createdAt)}`}
      tabIndex={tabIndex}
      data-message-id={message.id}
      onKeyDown={onRowKey}
    >
      {!mine && <Avatar name={message.senderName} size={30} />}
      <div className="qz-msg__column">
        {chat.type === "group" && !mine && showAuthor && <span className="qz-msg__author">{message.senderName}</span>}
        <div
          className={cx("qz-msg__bubble", "qz-bubble-shadow", deleted && "qz-msg__bubble--deleted")}
          onDoubleClick={actionable ? () => react("❤️") : undefined}
        >
          {message.replyTo && <ReplyQuote reply={message.replyTo} />}
          {deleted ? (
            <p className="qz-msg__deleted">
              <Trans>Сообщение удалено</Trans>
            </p>
          ) : (
            <>
              {message.attachments.length > 0 && (
                <div className="qz-msg__attachments">
                  {message.attachments.map((attachment) => (
                    <AttachmentView key={attachment.id} attachment={attachment} tabIndex={tabIndex} />
                  ))}
                </div>
              )}
              {message.text ? <MessageText text={message.text} tabIndex={tabIndex} /> : null}
            </>
          )}
          <MetaLine message={message} mine={mine} />
          {message.reactions.length > 0 && (
            <div className="qz-msg__reactions">
              {message.reactions.map((reaction) => (
                <button
                  key={reaction.emoji}
                  type="button"
                  className={cx("qz-reaction", reaction.reacted && "qz-reaction--mine")}
                  aria-pressed={reaction.reacted}
                  aria-label={`${reaction.emoji} ${reaction.count}`}
                  tabIndex={tabIndex}
                  disabled={!actionable && !deleted}
                  onClick={() => react(reaction.emoji)}
                >
                  <span aria-hidden="true">{reaction.emoji}</span>
                  <span aria-hidden="true">{reaction.count}</span>
                </button>
              ))}
            </div>
          )}
        </div>
        {pickerOpen && (
          <ReactionPicker
            onPick={(emoji) => {
              setPickerOpen(false);
              react(emoji);
            }}
          />
        )}
        {menuOpen && (
          <div className="qz-msg__menu-anchor">
            <MenuKeys open>
              <PopupMenu open onClose={closeMenu} align={mine ? "end" : "start"}>
                {menu.map((entry) => {
                  const Icon = entry.icon(message);
                  return (
                    <MenuItem key={entry.key} danger={entry.danger} icon={<Icon size={16} />} onClick={() => run(entry)}>
                      {t(entry.label(message))}
                    </MenuItem>
                  );
                })}
              </PopupMenu>
            </MenuKeys>
          </div>
        )}
      </div>
      {actionable && (
        <div className="qz-msg__toolbar">
          <button
            type="button"
            className="qz-msg__tool--reply"
            aria-label={t`Ответить`}
            title={t`Ответить`}
            tabIndex={tabIndex}
            onClick={() => onReply(message)}
          />
          <button
            type="button"
            className="qz-msg__tool--react"
            aria-label={t`Реакция`}
            title={t`Реакция`}
            aria-expanded={pickerOpen}
            tabIndex={tabIndex}
            onClick={() => setPickerOpen((open) => !open)}
          />
          <button
            type="button"
            className="qz-msg__tool--more"
            aria-label={t`Ещё`}
            title={t`Ещё`}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            tabIndex={tabIndex}
            // The menu closes itself on a press outside it; this press must not reopen it.
            onMouseDown={(event) => menuOpen && event.stopPropagation()}
            onClick={() => setMenuOpen((open) => !open)}
          />
        </div>
      )}
      {forwarding && (
        <Suspense fallback={null}>
          <ForwardDialog message={message} onClose={() => setForwarding(false)} />
        </Suspense>
      )}
    </div>
  );
});
