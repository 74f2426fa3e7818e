import { t } from "@lingui/core/macro";
import type { InfiniteData, QueryClient, QueryKey } from "@tanstack/react-query";
import type { Attachment, Id, Message, MessagePage, ReplyRef, User } from "@ombrix/protocol";
import { appState } from "../store/store";
import { queryKeys } from "./keys";

/** Pages of a chat's history, newest first; the parameter is the `beforeSeq` of each page. */
export type MessagePages = InfiniteData<MessagePage, number | undefined>;

export interface MessageView {
  messages: Message[];
  chatSeq: number;
  hasMore: boolean;
}

export const PENDING_SEQ = Number.MAX_SAFE_INTEGER;
export const PENDING_PREFIX = "pending-";

export const pendingId = (clientId: string) => `${PENDING_PREFIX}${clientId}`;
export const isPendingMessage = (message: Message) => message.seq === PENDING_SEQ;

/** The history in display order (oldest first), each message once, at its place in the oldest page. */
export function flattenMessagePages(data: { pages: MessagePage[] } | MessagePage[] | null | undefined): MessageView {
  const pages = Array.isArray(data) ? data : (data?.pages ?? []);
  const seen = new Set<Id>();
  const messages: Message[] = [];
  for (let p = pages.length - 1; p >= 0; p -= 1) {
    for (const item of pages[p]!.items) {
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      messages.push(item);
    }
  }
  return {
    messages,
    chatSeq: pages[0]?.chatSeq ?? 0,
    hasMore: pages[pages.length - 1]?.hasMore ?? false,
  };
}

function writePages(client: QueryClient, chatId: Id, update: (pages: MessagePage[]) => MessagePage[] | undefined) {
  client.setQueryData<MessagePages>(queryKeys.messages(chatId), (data) => {
    if (!data || data.pages.length === 0) return undefined;
    const pages = update(data.pages);
    return pages ? { ...data, pages } : undefined;
  });
}

function appendToNewest(pages: MessagePage[], messages: Message[], chatSeq?: number): MessagePage[] {
  const [first, ...rest] = pages;
  if (!first) return pages;
  return [{ ...first, items: [...first.items, ...messages], chatSeq: chatSeq ?? first.chatSeq }, ...rest];
}

/** Applies a transform of the view to the cached history and writes the result back into the pages. */
export function updateMessageList(client: QueryClient, chatId: Id, transform: (view: MessageView) => MessageView) {
  writePages(client, chatId, (pages) => {
    const next = transform(flattenMessagePages(pages));
    const byId = new Map(next.messages.map((message) => [message.id, message]));
    const placed = new Set<Id>();
    const kept = pages.map((page) => ({
      ...page,
      items: page.items.flatMap((item) => {
        const replacement = byId.get(item.id);
        if (!replacement) return [];
        placed.add(item.id);
        return [replacement];
      }),
    }));
    const added = next.messages.filter((message) => !placed.has(message.id));
    return appendToNewest(kept, added, next.chatSeq);
  });
}

export function replaceMessage(client: QueryClient, chatId: Id, message: Message) {
  updateMessageList(client, chatId, (view) => ({
    ...view,
    messages: view.messages.map((item) => (item.id === message.id ? message : item)),
  }));
}

export interface OutgoingMessage {
  clientId: string;
  text: string;
  createdAt: string;
  replyTo?: ReplyRef | null;
  attachments: Attachment[];
}

export function makePendingMessage(chatId: Id, outgoing: OutgoingMessage, user: User | null = appState().user): Message {
  const first = outgoing.attachments[0];
  return {
    id: pendingId(outgoing.clientId),
    chatId,
    seq: PENDING_SEQ,
    senderId: user?.id ?? "me",
    senderName: user?.displayName ?? t`Вы`,
    type: first ? first.kind : "text",
    text: outgoing.text || null,
    createdAt: outgoing.createdAt,
    editedAt: null,
    deletedAt: null,
    pinnedAt: null,
    forwardedFrom: null,
    clientId: outgoing.clientId,
    replyTo: outgoing.replyTo ?? null,
    attachments: outgoing.attachments,
    reactions: [],
    readCount: 0,
    system: false,
  };
}

/** Shows the outgoing message at once; without a loaded history there is nowhere to show it. */
export function insertPendingMessage(client: QueryClient, chatId: Id, outgoing: OutgoingMessage) {
  writePages(client, chatId, (pages) => appendToNewest(pages, [makePendingMessage(chatId, outgoing)]));
}

/**
 * Replaces the pending copy with the stored message. A stored copy already in the history (from the
 * realtime event or a refetch) is kept: it is at least as new as the send's answer, and may already
 * carry the peer's read mark, a reaction or an edit that came while the answer travelled.
 */
export function settlePendingMessage(client: QueryClient, chatId: Id, clientId: string, message: Message) {
  const pending = pendingId(clientId);
  writePages(client, chatId, (pages) => {
    const next = pages.map((page) => ({ ...page, items: page.items.filter((item) => item.id !== pending) }));
    if (next.some((page) => page.items.some((item) => item.id === message.id))) return next;
    return appendToNewest(next, [message], Math.max(next[0]!.chatSeq, message.seq));
  });
}

export function dropPendingMessage(client: QueryClient, chatId: Id, clientId: string) {
  const pending = pendingId(clientId);
  writePages(client, chatId, (pages) =>
    pages.map((page) => ({ ...page, items: page.items.filter((item) => item.id !== pending) })),
  );
}

/**
 * Pending copies live only in the client: a refetch of the history that answers while their sends
 * still run must not take them away, so those missing from the fetched pages go back onto page 0.
 */
export function carryPendingMessages(queryKey: QueryKey, fetched: unknown, cached: unknown): unknown {
  if (queryKey.length !== 2 || queryKey[0] !== queryKeys.messages()[0]) return fetched;
  const fresh = fetched as MessagePages | undefined;
  const old = cached as MessagePages | undefined;
  if (!fresh?.pages?.length || !old?.pages) return fetched;
  const present = new Set(fresh.pages.flatMap((page) => page.items.map((item) => item.id)));
  const pending = old.pages.flatMap((page) => page.items).filter((item) => isPendingMessage(item) && !present.has(item.id));
  return pending.length ? { ...fresh, pages: appendToNewest(fresh.pages, pending) } : fetched;
}
