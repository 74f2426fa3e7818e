import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { MessageSquarePlus, Plus } from "lucide-react";
import { Trans, useLingui } from "@lingui/react/macro";
import type { Chat } from "@ombrix/protocol";
import { useChats } from "../../core/cache";
import { useAppStore } from "../../core/store";
import { Button, EmptyState, Skeleton, useRovingFocus } from "../elements";
import { filterChats } from "./chatFilter";
import { ChatRow } from "./ChatRow";
import { ChatRowMenu } from "./ChatRowMenu";

export function ChatListSkeleton() {
  const { t } = useLingui();
  return (
    <div className="qz-chat-list" aria-busy="true" aria-label={t`Загрузка чатов`}>
      {Array.from({ length: 6 }, (_, i) => (
        <div key={i} className="qz-chat-skeleton">
          <Skeleton className="qz-chat-skeleton__avatar" width="2.75rem" height="2.75rem" />
          <div className="qz-chat-skeleton__lines">
            <Skeleton width="50%" height="0.75rem" />
            <Skeleton width="75%" height="0.75rem" />
          </div>
        </div>
      ))}
    </div>
  );
}

/**
 * When the open chat closes (the back button on narrow windows, where the list was hidden) and the
 * focus went with the conversation, it comes back to that chat's row.
 */
function useFocusBackOnClose(root: RefObject<HTMLElement | null>, activeChatId: string | null) {
  const previous = useRef(activeChatId);
  useEffect(() => {
    const closed = previous.current;
    previous.current = activeChatId;
    if (activeChatId !== null || closed === null) return;
    const lost = document.activeElement === null || document.activeElement === document.body;
    if (!lost || !root.current) return;
    const rows = Array.from(root.current.querySelectorAll<HTMLElement>("[data-chat-id]"));
    rows.find((row) => row.dataset.chatId === closed)?.focus();
  }, [root, activeChatId]);
}

interface MenuTarget {
  chat: Chat;
  anchor: HTMLElement;
}

/**
 * Rows of chats with the open one marked; a right click or the menu key offers pin, mute, archive.
 * The list is one Tab stop (the open chat's row, else the last focused or the first one); the arrow
 * keys, Home and End move between rows.
 */
export function ChatRows({ chats }: { chats: readonly Chat[] }) {
  const activeChatId = useAppStore((s) => s.activeChatId);
  const [menu, setMenu] = useState<MenuTarget | null>(null);
  const ids = useMemo(() => chats.map((chat) => chat.id), [chats]);
  const roving = useRovingFocus(ids, "data-chat-id", activeChatId);
  const root = useRef<HTMLDivElement>(null);
  useFocusBackOnClose(root, activeChatId);
  const onMenu = useCallback((chat: Chat, anchor: HTMLElement) => setMenu({ chat, anchor }), []);
  const closeMenu = useCallback(() => setMenu(null), []);
  return (
    <div ref={root} className="qz-chat-list" role="list" onFocus={roving.onFocus} onKeyDown={roving.onKeyDown}>
      {chats.map((chat) => (
        <div key={chat.id} role="listitem">
          <ChatRow chat={chat} open={chat.id === activeChatId} tabbable={chat.id === roving.current} onMenu={onMenu} />
        </div>
      ))}
      {menu && <ChatRowMenu chat={menu.chat} anchor={menu.anchor} onClose={closeMenu} />}
    </div>
  );
}

/**
 * The ordinary or the archived chats, with loading, error and empty states. `filter` keeps the chats
 * whose title or last message contains it.
 */
export function ChatList({ archived, filter = "" }: { archived: boolean; filter?: string }) {
  const query = useChats(archived);
  const setDialog = useAppStore((s) => s.setDialog);
  const { t } = useLingui();

  if (query.isError) {
    return (
      <div className="qz-list-error" role="alert">
        <p>
          <Trans>Не удалось загрузить чаты</Trans>
        </p>
        <Button variant="secondary" size="sm" onClick={() => void query.refetch()}>
          <Trans>Повторить</Trans>
        </Button>
      </div>
    );
  }
  // A fetch that waits for the network (offline before the first load) shows the empty list meanwhile.
  if (query.data === undefined && query.fetchStatus === "fetching") return <ChatListSkeleton />;
  const chats = query.data ?? [];
  if (chats.length === 0) {
    return archived ? (
      <EmptyState
        icon={<MessageSquarePlus size={22} />}
        title={t`Архив пуст`}
        description={t`Сюда попадут чаты, которые вы архивируете.`}
      />
    ) : (
      <EmptyState
        icon={<MessageSquarePlus size={22} />}
        title={t`Пока нет чатов`}
        description={t`Найдите пользователя по username и начните первый диалог.`}
        action={
          <Button size="sm" icon={<Plus size={14} />} onClick={() => setDialog("newChat")}>
            <Trans>Новый чат</Trans>
          </Button>
        }
      />
    );
  }
  const shown = filterChats(chats, filter);
  if (shown.length === 0) {
    return (
      <p className="qz-list-note">
        <Trans>Ничего не найдено</Trans>
      </p>
    );
  }
  return <ChatRows chats={shown} />;
}
