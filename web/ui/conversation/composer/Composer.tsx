import {
  useEffect, useLayoutEffect, useRef, useState, type ChangeEvent, type ClipboardEvent, type DragEvent, type KeyboardEvent,
} from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Trans, useLingui } from "@lingui/react/macro";
import { Check, Mic, Paperclip, SendHorizontal, Smile, Square } from "lucide-react";
import type { Attachment, Chat, Message, ReplyRef } from "@ombrix/protocol";
import { messagesApi, uploadFile } from "../../../core/api";
import { dropPendingMessage, insertPendingMessage, queryKeys, replaceMessage, settlePendingMessage } from "../../../core/cache";
import { sendTyping } from "../../../core/realtime";
import { generateId } from "../../../core/store";
import { getPlatform } from "../../../platform";
import { Button, IconButton, cx, reportFailure, useKeepToastsAbove } from "../../elements";
import { formatDuration } from "../../format/format";
import { Chips, EditBanner, ReplyBanner } from "./ComposerBanners";
import { COUNTER_FROM, composerEmoji, MAX_INPUT_HEIGHT_PX, MAX_TEXT_LENGTH } from "./composerEmoji";
import { TypingSignal } from "./typingSignal";
import { useUploads } from "./useUploads";
import { useVoiceRecorder, type Recording } from "./useVoiceRecorder";

export interface ComposerProps {
  chat: Chat;
  replyTarget: Message | null;
  editTarget: Message | null;
  clearReply: () => void;
  clearEdit: () => void;
}

const replySummary = (target: Message): ReplyRef => ({
  id: target.id,
  senderId: target.senderId,
  senderName: target.senderName,
  type: target.type,
  text: target.text,
  deleted: Boolean(target.deletedAt),
});

/** Writes messages: text with attachments and a reply, edits of own messages, voice messages. */
export function Composer({ chat, replyTarget, editTarget, clearReply, clearEdit }: ComposerProps) {
  const client = useQueryClient();
  const { t } = useLingui();
  const [text, setText] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLTextAreaElement>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const typing = useRef<TypingSignal>(null);
  typing.current ??= new TypingSignal(sendTyping);
  const uploads = useUploads(chat.id);
  const voice = useVoiceRecorder((recording) => void sendVoice(recording));

  const trimmed = text.trim();
  const editing = editTarget !== null;

  useEffect(() => () => typing.current?.stop(), []);
  useKeepToastsAbove(root);

  // A chat opened from the list (or a dialog) is there to be written in. Not on touch screens, where
  // the focus would pull up the on-screen keyboard over the messages the user opened the chat to read.
  useEffect(() => {
    if (typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches) return;
    if (document.activeElement?.closest('[aria-modal="true"]')) return;
    input.current?.focus();
  }, []);

  useLayoutEffect(() => {
    const area = input.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${Math.min(area.scrollHeight, MAX_INPUT_HEIGHT_PX)}px`;
  }, [text, voice.recording]);

  useEffect(() => {
    if (!editTarget) return;
    setText(editTarget.text ?? "");
    input.current?.focus();
  }, [editTarget]);

  useEffect(() => {
    if (replyTarget) input.current?.focus();
  }, [replyTarget]);

  const fail = reportFailure;

  /**
   * One message out, shown at once as pending: text and attachments typed in the field, or a voice
   * recording. The chat list refetches so the chat shows the new message and moves to the top.
   */
  const deliver = async (content: { text: string; attachments: Attachment[]; replyTo: Message | null }) => {
    const clientId = generateId();
    const attachmentIds = content.attachments.map((attachment) => attachment.id);
    insertPendingMessage(client, chat.id, {
      clientId,
      text: content.text,
      createdAt: new Date().toISOString(),
      replyTo: content.replyTo ? replySummary(content.replyTo) : null,
      attachments: content.attachments,
    });
    try {
      const { message } = await messagesApi.send(chat.id, {
        clientId,
        ...(content.text ? { text: content.text } : {}),
        ...(attachmentIds.length ? { attachmentIds } : {}),
        ...(content.replyTo ? { replyToId: content.replyTo.id } : {}),
      });
      settlePendingMessage(client, chat.id, clientId, message);
      void client.invalidateQueries({ queryKey: queryKeys.chats(false), exact: true });
    } catch (error) {
      dropPendingMessage(client, chat.id, clientId);
      throw error;
    }
  };

  const send = async () => {
    const sentText = text;
    const attachments = uploads.attachments;
    setBusy(true);
    try {
      await deliver({ text: trimmed, attachments, replyTo: replyTarget });
      // What the user typed while the message travelled stays in the field.
      setText((current) => (current === sentText ? "" : current));
      uploads.dropSent(attachments.map((attachment) => attachment.id));
      clearReply();
      input.current?.focus();
    } catch (error) {
      fail(error, t`Не удалось отправить сообщение`);
    } finally {
      setBusy(false);
    }
  };

  const edit = async (target: Message) => {
    setBusy(true);
    try {
      const answer = await messagesApi.edit(target.id, trimmed);
      replaceMessage(client, chat.id, answer);
      setText("");
      clearEdit();
    } catch (error) {
      fail(error, t`Не удалось изменить сообщение`);
    } finally {
      setBusy(false);
    }
  };

  const submit = () => {
    if (busy) return;
    if (editTarget) {
      if (trimmed) void edit(editTarget);
      return;
    }
    if (!trimmed && uploads.attachments.length === 0) return;
    if (uploads.busy) return;
    void send();
  };

  async function sendVoice({ blob, durationSec }: Recording) {
    try {
      const file = new File([blob], `voice-${Date.now()}.webm`, { type: blob.type });
      const { attachment } = await uploadFile(file, chat.id, undefined, durationSec).promise;
      await deliver({ text: "", attachments: [attachment], replyTo: null });
    } catch (error) {
      fail(error, t`Не удалось отправить голосовое`);
    }
  }

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    submit();
  };

  const onType = (event: ChangeEvent<HTMLTextAreaElement>) => {
    setText(event.target.value);
    typing.current?.keystroke(chat.id);
  };

  const onFiles = (event: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(event.target.files ?? []);
    event.target.value = "";
    void uploads.addFiles(files);
  };

  // Files pasted into the field or dropped on the composer are attached as if chosen.
  const [dropping, setDropping] = useState(false);
  const carriesFiles = (data: DataTransfer | null) => !voice.recording && Boolean(data?.types.includes("Files"));
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = Array.from(event.clipboardData.files);
    if (files.length === 0 || voice.recording) return;
    event.preventDefault();
    void uploads.addFiles(files);
  };
  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    if (!carriesFiles(event.dataTransfer)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    setDropping(true);
  };
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropping(false);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    setDropping(false);
    if (!carriesFiles(event.dataTransfer)) return;
    event.preventDefault();
    void uploads.addFiles(Array.from(event.dataTransfer.files));
  };

  const pickEmoji = (emoji: string) => {
    setText((current) => (current + emoji).slice(0, MAX_TEXT_LENGTH));
    setPickerOpen(false);
    input.current?.focus();
  };

  const cancelEdit = () => {
    clearEdit();
    setText("");
  };

  const emojiButton = useRef<HTMLButtonElement>(null);
  // Escape undoes the nearest thing first: the open picker, then an edit, then a reply.
  const escapable = pickerOpen || editing || replyTarget !== null;
  const onEscape = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape" || !escapable) return;
    event.preventDefault();
    if (pickerOpen) {
      const inPicker = event.target instanceof Node && event.currentTarget.querySelector(".qz-emoji-picker")?.contains(event.target);
      setPickerOpen(false);
      if (inPicker) emojiButton.current?.focus();
    } else if (editing) cancelEdit();
    else clearReply();
  };

  const duration = formatDuration(voice.seconds);
  const showMic = !trimmed && uploads.attachments.length === 0 && !voice.recording;
  const hint = getPlatform() !== "android";

  return (
    // The shell leaves Escape to an element marked as handling it while there is something to undo here.
    <div
      ref={root}
      className={cx("qz-composer", "qz-safe-bottom", dropping && "qz-composer--drop", pickerOpen && "qz-composer--picker")}
      data-handles-escape={escapable ? "" : undefined}
      onKeyDown={onEscape}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {replyTarget && !editTarget && <ReplyBanner target={replyTarget} onCancel={clearReply} />}
      {editTarget && <EditBanner onCancel={cancelEdit} />}
      <Chips
        attachments={uploads.attachments}
        entries={uploads.entries}
        onRemoveAttachment={uploads.removeAttachment}
        onRemoveEntry={uploads.removeEntry}
      />
      <div className="qz-composer__row">
        <div className="qz-composer__emoji">
          <IconButton
            ref={emojiButton}
            label={t`Эмодзи`}
            active={pickerOpen}
            aria-expanded={pickerOpen}
            disabled={voice.recording}
            onClick={() => setPickerOpen((open) => !open)}
          >
            <Smile size={20} />
          </IconButton>
          {pickerOpen && (
            <div className="qz-emoji-picker qz-anim-pop-in" role="group" aria-label={t`Эмодзи`}>
              {composerEmoji.map((emoji) => (
                <button key={emoji} type="button" className="qz-emoji-picker__item" onClick={() => pickEmoji(emoji)}>
                  {emoji}
                </button>
              ))}
            </div>
          )}
        </div>
        <IconButton label={t`Прикрепить файл`} disabled={voice.recording} onClick={() => chooser.current?.click()}>
          <Paperclip size={20} />
        </IconButton>
        <input ref={chooser} type="file" multiple hidden onChange={onFiles} data-testid="composer-files" />
        {voice.recording ? (
          <div className="qz-composer__recording" role="status">
            <span className="qz-composer__rec-dot qz-anim-pulse" aria-hidden="true" />
            <span>
              <Trans>Идёт запись {duration}</Trans>
            </span>
            <button type="button" className="qz-composer__stop" onClick={voice.stop}>
              <Square size={12} aria-hidden="true" />
              <Trans>Стоп</Trans>
            </button>
          </div>
        ) : (
          <textarea
            ref={input}
            className="qz-input qz-composer__input"
            rows={1}
            value={text}
            maxLength={MAX_TEXT_LENGTH}
            placeholder={editing ? t`Новый текст сообщения…` : t`Написать сообщение…`}
            aria-label={t`Текст сообщения`}
            onChange={onType}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
          />
        )}
        {showMic ? (
          <IconButton label={t`Голосовое сообщение`} className="qz-composer__mic" onClick={() => void voice.start()}>
            <Mic size={20} />
          </IconButton>
        ) : (
          <Button
            size="md"
            aria-label={t`Отправить`}
            className="qz-composer__send"
            loading={busy}
            disabled={!editing && !trimmed && uploads.attachments.length === 0}
            onClick={submit}
            icon={editing ? <Check size={18} /> : <SendHorizontal size={18} />}
          />
        )}
      </div>
      {hint && (
        <div className="qz-composer__hint">
          <span>
            <Trans>Enter — отправить · Shift+Enter — новая строка · двойной клик по сообщению — реакция</Trans>
          </span>
          {text.length > COUNTER_FROM && <span className="qz-composer__count">{text.length}/4096</span>}
        </div>
      )}
    </div>
  );
}

export default Composer;
