import type { ForwardRef, Message, Reaction, ReplyRef } from "@ombrix/protocol";
import type { FileRow, MessageRow, ReactionRow, ReaderRow } from "../storage/index.ts";
import { attachmentRecord } from "../files/service.ts";
import { iso } from "../util.ts";

/** What other tables say about a set of messages, read once for all of them. */
export interface MessageParts {
  files: Map<string, FileRow[]>;
  reactions: Map<string, ReactionRow[]>;
  replies: Map<string, MessageRow>;
  /** Read marks per chat of the members who share read receipts. */
  readers: Map<string, ReaderRow[]>;
}

export function groupBy<T>(rows: readonly T[], key: (row: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const row of rows) {
    const k = key(row);
    const list = groups.get(k);
    if (list) list.push(row);
    else groups.set(k, [row]);
  }
  return groups;
}

function replyRef(reply: MessageRow): ReplyRef {
  return {
    id: reply.id,
    senderId: reply.sender_id,
    senderName: reply.sender_name,
    type: reply.type,
    text: reply.deleted_at === null ? reply.text : null,
    deleted: reply.deleted_at !== null,
  };
}

/** Reactions by emoji in the order they were first given; `reacted` says whether the viewer is among them. */
export function reactionRecords(rows: readonly ReactionRow[], viewerId: string): Reaction[] {
  const byEmoji = new Map<string, Reaction>();
  for (const r of rows) {
    const entry = byEmoji.get(r.emoji) ?? { emoji: r.emoji, count: 0, reacted: false };
    entry.count += 1;
    if (r.user_id === viewerId) entry.reacted = true;
    byEmoji.set(r.emoji, entry);
  }
  return [...byEmoji.values()];
}

/** The record of a stored message from its row and what other tables say about it (for one viewer). */
function buildRecord(row: MessageRow, parts: { attachments: FileRow[]; reactions: Reaction[]; reply: MessageRow | undefined; readCount: number }): Message {
  const deleted = row.deleted_at !== null;
  return {
    id: row.id,
    chatId: row.chat_id,
    seq: row.seq,
    senderId: row.sender_id,
    senderName: row.sender_name,
    type: row.type,
    text: deleted ? null : row.text,
    createdAt: iso(row.created_at),
    editedAt: iso(row.edited_at),
    deletedAt: iso(row.deleted_at),
    clientId: row.client_id,
    replyTo: parts.reply ? replyRef(parts.reply) : null,
    forwardedFrom: row.forwarded_from ? (JSON.parse(row.forwarded_from) as ForwardRef) : null,
    attachments: deleted ? [] : parts.attachments.map(attachmentRecord),
    reactions: deleted ? [] : parts.reactions,
    readCount: parts.readCount,
    pinnedAt: deleted ? null : iso(row.pinned_at),
    system: row.system === 1,
  };
}

/** `readCount` counts members other than the sender whose read mark reached the message. */
function readCount(row: MessageRow, parts: MessageParts): number {
  if (row.system) return 0;
  let n = 0;
  for (const r of parts.readers.get(row.chat_id) ?? []) if (r.user_id !== row.sender_id && r.last_read_seq >= row.seq) n += 1;
  return n;
}

export function messageRecord(row: MessageRow, viewerId: string, parts: MessageParts): Message {
  return buildRecord(row, {
    attachments: parts.files.get(row.id) ?? [],
    reactions: row.deleted_at === null ? reactionRecords(parts.reactions.get(row.id) ?? [], viewerId) : [],
    reply: row.reply_to_id ? parts.replies.get(row.reply_to_id) : undefined,
    readCount: readCount(row, parts),
  });
}

/**
 * The record of a message just stored, from what the sender's request already read: nobody has reacted
 * to it or read it yet (read marks never pass the chat's newest message), so it is the same for every
 * viewer and costs no query.
 */
export function newMessageRecord(row: MessageRow, attachments: FileRow[] = [], reply?: MessageRow): Message {
  return buildRecord(row, { attachments, reactions: [], reply, readCount: 0 });
}
