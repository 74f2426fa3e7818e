import { useState } from "react";
import { Trans, useLingui } from "@lingui/react/macro";
import { CloudOff, ShieldAlert } from "lucide-react";
import type { Id, Message } from "@ombrix/protocol";
import { useChat } from "../../core/cache";
import { isApiError } from "../../core/api";
import { Button, EmptyState, Skeleton } from "../elements";
import { Composer } from "./composer/Composer";
import { ConversationHeader } from "./ConversationHeader";
import { MessageList } from "./MessageList";
import { PinnedStrip } from "./PinnedStrip";

/** Only the server's own refusal means the chat is gone for this user; anything else may pass. */
const refusedByServer = (error: unknown) => isApiError(error) && (error.status === 403 || error.status === 404);

/**
 * The chat could not be fetched (no connection, or the server failed): it is tried again by itself
 * once the server can be reached, by the button, or by choosing the chat in the list again.
 */
function LoadFailed({ retrying, onRetry }: { retrying: boolean; onRetry: () => void }) {
  const { t } = useLingui();
  return (
    <div className="qz-conv qz-conv--unavailable" role="alert">
      <EmptyState
        icon={<CloudOff size={22} />}
        title={t`Не удалось загрузить чат`}
        description={t`Нет связи с сервером. Чат откроется, как только связь восстановится.`}
        action={
          <Button variant="secondary" size="sm" loading={retrying} onClick={onRetry}>
            <Trans>Повторить</Trans>
          </Button>
        }
      />
    </div>
  );
}

function Placeholder() {
  return (
    <div className="qz-conv" aria-busy="true">
      <div className="qz-conv__header qz-conv__header--placeholder">
        <Skeleton width={40} height={40} className="qz-skeleton--round" />
        <div className="qz-conv__lines">
          <Skeleton width="8rem" height="0.75rem" />
          <Skeleton width="5rem" height="0.625rem" />
        </div>
      </div>
      <div className="qz-conv__list">
        {[0, 1, 2, 3, 4].map((i) => (
          <Skeleton key={i} height="3.5rem" width={i % 2 ? "50%" : "66.67%"} className={i % 2 ? "qz-conv__skel--right" : undefined} />
        ))}
      </div>
    </div>
  );
}

/** One open chat; everything local to it starts afresh when another chat opens. */
function Conversation({ chatId }: { chatId: Id }) {
  const { t } = useLingui();
  const chat = useChat(chatId);
  const [replyTarget, setReplyTarget] = useState<Message | null>(null);
  const [editTarget, setEditTarget] = useState<Message | null>(null);

  if (!chat.data) {
    if (chat.isError && refusedByServer(chat.error)) {
      return (
        <div className="qz-conv qz-conv--unavailable">
          <EmptyState icon={<ShieldAlert size={22} />} title={t`Чат недоступен`} description={t`Возможно, вы больше не участник этого чата.`} />
        </div>
      );
    }
    if (chat.isError) return <LoadFailed retrying={chat.isFetching} onRetry={() => void chat.refetch()} />;
    return <Placeholder />;
  }

  const blocked = chat.data.type === "direct" && chat.data.peer?.blockedByMe === true;
  return (
    <div className="qz-conv">
      <ConversationHeader chat={chat.data} />
      <PinnedStrip chatId={chatId} />
      <MessageList chat={chat.data} onReply={setReplyTarget} onEdit={setEditTarget} />
      {blocked ? (
        <p className="qz-conv__blocked">
          <Trans>Пользователь заблокирован. Разблокируйте его в профиле, чтобы писать.</Trans>
        </p>
      ) : (
        <Composer
          chat={chat.data}
          replyTarget={replyTarget}
          editTarget={editTarget}
          clearReply={() => setReplyTarget(null)}
          clearEdit={() => setEditTarget(null)}
        />
      )}
    </div>
  );
}

export default function ConversationView({ chatId }: { chatId: Id }) {
  return <Conversation key={chatId} chatId={chatId} />;
}
