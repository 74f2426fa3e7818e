import type { Chat, Message, MessagePage } from "@ombrix/protocol";

/** Small record builders for tests: only what a test states differs from a plain default. */
export function message(id: string, seq: number, extra: Partial<Message> = {}): Message {
  return {
    id,
    chatId: "chat-0001",
    seq,
    senderId: "user-0002",
    senderName: "Борис",
    type: "text",
    text: `text ${id}`,
    createdAt: new Date(Date.UTC(2026, 0, 1, 12, 0, seq)).toISOString(),
    editedAt: null,
    deletedAt: null,
    clientId: `client-${id}`,
    replyTo: null,
    forwardedFrom: null,
    attachments: [],
    reactions: [],
    readCount: 0,
    pinnedAt: null,
    system: false,
    ...extra,
  };
}

export function chat(id: string, extra: Partial<Chat> = {}): Chat {
  return {
    id,
    type: "direct",
    title: `Chat ${id}`,
    avatarUrl: null,
    description: null,
    createdAt: "2026-01-01T00:00:00.000Z",
    lastMessage: null,
    lastActivityAt: "2026-01-01T10:00:00.000Z",
    unreadCount: 0,
    pinned: false,
    muted: false,
    archived: false,
    memberCount: 2,
    myRole: "member",
    ...extra,
  };
}

export function page(items: Message[], hasMore = false, chatSeq = items.at(-1)?.seq ?? 0): MessagePage {
  return { items, hasMore, chatSeq };
}
