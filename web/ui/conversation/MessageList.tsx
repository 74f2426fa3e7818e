import { useEffect, useMemo, useRef } from "react";
import { Trans, useLingui } from "@lingui/react/macro";
import { Send } from "lucide-react";
import type { Chat, Message } from "@ombrix/protocol";
import { useMessages } from "../../core/cache";
import { useAppStore } from "../../core/store";
import { Button, EmptyState, Skeleton, useRovingFocus } from "../elements";
import { buildListRows, hideDeliveredPending } from "./listRows";
import { MessageBubble } from "./MessageBubble";
import { useKeepInSight } from "./useKeepInSight";
import { useStillWhileScrolling } from "./useStillWhileScrolling";
import { finishJump, useJumpTarget } from "./messageJump";
import { useReadReports } from "./useReadReports";

const NO_MESSAGES: Message[] = [];

export interface MessageListProps {
  chat: Chat;
  onReply: (message: Message) => void;
  onEdit: (message: Message) => void;
}

/** Every loaded message, oldest first, with day labels; older pages come by the button only. */
export function MessageList({ chat, onReply, onEdit }: MessageListProps) {
  const { t } = useLingui();
  const userId = useAppStore((s) => s.user?.id);
  const history = useMessages(chat.id);
  const cached = history.data?.messages ?? NO_MESSAGES;
  const messages = useMemo(() => hideDeliveredPending(cached), [cached]);
  const rows = useMemo(() => buildListRows(messages), [messages]);
  const list = useRef<HTMLDivElement>(null);
  const rememberPlace = useKeepInSight(list, messages, userId);
  const cover = useRef<HTMLDivElement>(null);
  useStillWhileScrolling(list, cover);
  const ids = useMemo(() => messages.map((message) => message.id), [messages]);
  // One Tab stop for the whole list: the newest message until the reader moves to another one.
  const roving = useRovingFocus(ids, "data-message-id", ids[ids.length - 1]);
  useReadReports(chat.id, messages[messages.length - 1], userId);

  const loadOlder = () => {
    rememberPlace();
    void history.fetchNextPage();
  };

  // A message asked for (search, pinned strip): older pages load until it is there, then it is
  // brought to the middle of the list and marked for a moment.
  const jump = useJumpTarget(chat.id);
  const hasMore = history.data?.hasMore ?? false;
  const loading = history.isPending || history.isFetchingNextPage;
  useEffect(() => {
    const box = list.current;
    if (!jump || !box || loading) return;
    const found = [...box.querySelectorAll<HTMLElement>("[data-message-id]")].find((row) => row.dataset.messageId === jump.messageId);
    if (found) {
      finishJump(jump);
      found.scrollIntoView({ block: "center", behavior: "instant" });
      found.classList.add("qz-msg--found");
      const timer = setTimeout(() => found.classList.remove("qz-msg--found"), 2000);
      return () => clearTimeout(timer);
    }
    const oldest = messages[0];
    if (hasMore && (!oldest || oldest.seq > jump.seq)) loadOlder();
    else finishJump(jump);
  }, [jump, messages, loading, hasMore]);

  return (
    <div
      ref={list}
      className="qz-conv__list qz-scroll"
      role="log"
      aria-label={t`Сообщения`}
      onFocus={roving.onFocus}
      onKeyDown={roving.onKeyDown}
    >
      <div ref={cover} className="qz-conv__still" aria-hidden="true" />
      {history.data?.hasMore && (
        <div className="qz-conv__older">
          <Button variant="secondary" size="sm" loading={history.isFetchingNextPage} onClick={loadOlder}>
            <Trans>Показать более ранние</Trans>
          </Button>
        </div>
      )}
      {history.isPending &&
        [0, 1, 2, 3, 4, 5].map((i) => (
          <Skeleton key={i} height="3rem" width={i % 2 ? "50%" : "66.67%"} className={i % 2 ? "qz-conv__skel--right" : undefined} />
        ))}
      {!history.isPending && messages.length === 0 && (
        <EmptyState
          icon={<Send size={22} />}
          title={t`Начните диалог`}
          description={t`Сообщения синхронизируются между вебом, Windows и Android мгновенно.`}
        />
      )}
      {rows.map((row) =>
        row.kind === "day" ? (
          <div key={row.key} className="qz-day">
            <span>{row.label}</span>
          </div>
        ) : (
          <MessageBubble
            key={row.key}
            message={row.message}
            mine={row.message.senderId === userId}
            showAuthor={row.showAuthor}
            chat={chat}
            onReply={onReply}
            onEdit={onEdit}
            current={row.message.id === roving.current}
          />
        ),
      )}
      <div className="qz-conv__end" aria-hidden="true" />
    </div>
  );
}
