import { memo, Suspense, useCallback, useState } from "react";
import {
  Check, CheckCheck, Copy, CornerUpLeft, Forward, MoreVertical, Pencil, Pin, PinOff, Reply, Smile, Trash2,
} from "lucide-react";
import type { Chat, Message } from "@ombrix/protocol";
import { Avatar, cx, MenuItem, PopupMenu } from "../elements";
import { formatClockTime } from "../format/format";
import { AttachmentView } from "./AttachmentView";
import { ForwardDialog } from "./forwardDialog";
import { MenuKeys } from "./MenuKeys";
import { messageActionsFor, offersActions, type MessageAction } from "./messageActions";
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
}

function ReplyQuote({ reply }: { reply: NonNullable<Message["replyTo"]> }) {
  const text = reply.deleted ? "сообщение удалено" : reply.text || "вложение";
  return (
    <div className="qz-msg__quote">
      <span className="qz-msg__quote-name">{reply.senderName}</span>
      <span className="qz-msg__quote-text">{text}</span>
    </div>
  );
}

function MetaLine({ message, mine }: { message: Message; mine: boolean }) {
  const read = message.readCount > 0;
  return (
    <span className="qz-msg__meta">
      <time dateTime={message.createdAt}>{formatClockTime(message.createdAt)}</time>
      {message.editedAt && <span>изменено</span>}
      {message.pinnedAt && <Pin size={11} aria-label="закреплено" />}
      {mine &&
        (read ? (
          <CheckCheck size={14} className="qz-msg__tick qz-msg__tick--read" aria-label="прочитано" />
        ) : (
          <Check size={14} className="qz-msg__tick" aria-label="отправлено" />
        ))}
    </span>
  );
}

/** One message: quote, attachments, text, meta line, reactions, and its actions. */
export const MessageBubble = memo(function MessageBubble({ message, mine, showAuthor, chat, onReply, onEdit }: MessageBubbleProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [forwarding, setForwarding] = useState(false);
  const actions = useMessageActions(message);
  const closeMenu = useCallback(() => setMenuOpen(false), []);

  if (message.system) {
    return (
      <div className="qz-msg-system">
        <span>{message.text}</span>
      </div>
    );
  }

  const deleted = Boolean(message.deletedAt);
  const actionable = offersActions(message);
  const menu = messageActionsFor(message, mine, chat).filter((action) => action !== "forward" || ForwardDialog);

  const run = (action: MessageAction) => {
    setMenuOpen(false);
    switch (action) {
      case "reply":
        return onReply(message);
      case "copy":
        return actions.copy(message.text ?? "");
      case "forward":
        return setForwarding(true);
      case "pin":
        return void actions.togglePin(Boolean(message.pinnedAt));
      case "edit":
        return onEdit(message);
      case "delete":
        return void actions.remove();
    }
  };

  const item = (action: MessageAction) => {
    switch (action) {
      case "reply":
        return <MenuItem key={action} icon={<CornerUpLeft size={16} />} onClick={() => run(action)}>Ответить</MenuItem>;
      case "copy":
        return <MenuItem key={action} icon={<Copy size={16} />} onClick={() => run(action)}>Копировать текст</MenuItem>;
      case "forward":
        return <MenuItem key={action} icon={<Forward size={16} />} onClick={() => run(action)}>Переслать</MenuItem>;
      case "pin":
        return message.pinnedAt ? (
          <MenuItem key={action} icon={<PinOff size={16} />} onClick={() => run(action)}>Снять закрепление</MenuItem>
        ) : (
          <MenuItem key={action} icon={<Pin size={16} />} onClick={() => run(action)}>Закрепить</MenuItem>
        );
      case "edit":
        return <MenuItem key={action} icon={<Pencil size={16} />} onClick={() => run(action)}>Изменить</MenuItem>;
      case "delete":
        return <MenuItem key={action} danger icon={<Trash2 size={16} />} onClick={() => run(action)}>Удалить</MenuItem>;
    }
  };

  const react = (emoji: string) => void actions.react(emoji);

  return (
    <div
      className={cx("qz-msg", mine ? "qz-msg--mine" : "qz-msg--theirs", (menuOpen || pickerOpen) && "qz-msg--active")}
      data-message-id={message.id}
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
            <p className="qz-msg__deleted">Сообщение удалено</p>
          ) : (
            <>
              {message.attachments.length > 0 && (
                <div className="qz-msg__attachments">
                  {message.attachments.map((attachment) => (
                    <AttachmentView key={attachment.id} attachment={attachment} />
                  ))}
                </div>
              )}
              {message.text ? <MessageText text={message.text} /> : null}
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
        {actionable && (
          <div className="qz-msg__toolbar">
            <button type="button" aria-label="Ответить" title="Ответить" onClick={() => onReply(message)}>
              <Reply size={15} />
            </button>
            <button type="button" aria-label="Реакция" title="Реакция" aria-expanded={pickerOpen} onClick={() => setPickerOpen((open) => !open)}>
              <Smile size={15} />
            </button>
            <button
              type="button"
              aria-label="Ещё"
              title="Ещё"
              aria-haspopup="menu"
              aria-expanded={menuOpen}
              // The menu closes itself on a press outside it; this press must not reopen it.
              onMouseDown={(event) => menuOpen && event.stopPropagation()}
              onClick={() => setMenuOpen((open) => !open)}
            >
              <MoreVertical size={15} />
            </button>
          </div>
        )}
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
                {menu.map(item)}
              </PopupMenu>
            </MenuKeys>
          </div>
        )}
      </div>
      {forwarding && ForwardDialog && (
        <Suspense fallback={null}>
          <ForwardDialog message={message} onClose={() => setForwarding(false)} />
        </Suspense>
      )}
    </div>
  );
});
