import type { Attachment, ForwardRef, Message, Reaction, ReplyRef } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { iso } from "../util.ts";

export interface MessageRow {
  id: string;
  chat_id: string;
  seq: number;
  sender_id: string;
  sender_name: string;
  type: string;
  text: string | null;
  client_id: string;
  reply_to_id: string | null;
  forwarded_from: string | null;
  system: number;
  created_at: number;
  edited_at: number | null;
  deleted_at: number | null;
  pinned_at: number | null;
}

export interface FileRow {
  id: string;
  storage_key: string;
  uploader_id: string;
  chat_id: string | null;
  message_id: string | null;
  position: number;
  kind: string;
  mime_type: string;
  file_name: string;
  size: number;
  duration_sec: number | null;
  created_at: number;
}

export function findMessage(ctx: Ctx, id: string): MessageRow | undefined {
  return ctx.sql<MessageRow>("SELECT * FROM messages WHERE id = ?").get(id);
}

/**
 * Whether the user may see the message: a member whose history in the chat starts before it (members
 * added later, and those who deleted a direct chat, see only what came after) and who has not hidden it.
 */
export function visibleTo(ctx: Ctx, row: Pick<MessageRow, "id" | "chat_id" | "seq">, userId: string): boolean {
  const member = ctx.sql<{ cleared_seq: number }>("SELECT cleared_seq FROM chat_members WHERE chat_id = ? AND user_id = ?").get(row.chat_id, userId);
  if (!member || row.seq <= member.cleared_seq) return false;
  return ctx.sql("SELECT 1 FROM hidden_messages WHERE user_id = ? AND message_id = ?").get(userId, row.id) === undefined;
}

/** Server path of a stored file; served under both "/files" and "/api/files". */
export function fileUrl(row: Pick<FileRow, "storage_key" | "file_name">): string {
  return `/files/${row.storage_key}/${encodeURIComponent(row.file_name)}`;
}

export function attachmentRecord(row: FileRow): Attachment {
  return {
    id: row.id,
    kind: row.kind,
    url: fileUrl(row),
    fileName: row.file_name,
    size: row.size,
    durationSec: row.duration_sec,
    mimeType: row.mime_type,
  };
}

/** Builds Message records for one viewer; reads, reactions and files are fetched once per batch. */
export function messageRecords(ctx: Ctx, rows: MessageRow[], viewerId: string): Message[] {
  if (rows.length === 0) return [];
  const ids = rows.map((r) => r.id);
  const marks = ids.map(() => "?").join(",");
  const files = ctx.sql<FileRow>(`SELECT * FROM files WHERE message_id IN (${marks}) ORDER BY position`).all(...ids);
  const reactionRows = ctx
    .sql<{ message_id: string; user_id: string; emoji: string }>(
      `SELECT message_id, user_id, emoji FROM reactions WHERE message_id IN (${marks}) ORDER BY created_at`,
    )
    .all(...ids);
  const replyIds = [...new Set(rows.map((r) => r.reply_to_id).filter((x): x is string => x !== null))];
  const replies = new Map<string, MessageRow>();
  for (const id of replyIds) {
    const row = findMessage(ctx, id);
    if (row) replies.set(id, row);
  }
  const readersByChat = new Map<string, { user_id: string; last_read_seq: number }[]>();
  const readersOf = (chatId: string) => {
    let readers = readersByChat.get(chatId);
    if (!readers) {
      // A reader who turned read receipts off is never counted.
      readers = ctx
        .sql<{ user_id: string; last_read_seq: number }>(
          `SELECT m.user_id, m.last_read_seq FROM chat_members m JOIN users u ON u.id = m.user_id
           WHERE m.chat_id = ? AND u.read_receipts = 1`,
        )
        .all(chatId);
      readersByChat.set(chatId, readers);
    }
    return readers;
  };

  return rows.map((row) => {
    const reactions: Reaction[] = [];
    if (row.deleted_at === null) {
      const byEmoji = new Map<string, Reaction>();
      for (const r of reactionRows) {
        if (r.message_id !== row.id) continue;
        const entry = byEmoji.get(r.emoji) ?? { emoji: r.emoji, count: 0, reacted: false };
        entry.count += 1;
        if (r.user_id === viewerId) entry.reacted = true;
        byEmoji.set(r.emoji, entry);
      }
      reactions.push(...byEmoji.values());
    }
    const reply = row.reply_to_id ? replies.get(row.reply_to_id) : undefined;
    const readCount = row.system
      ? 0
      : readersOf(row.chat_id).filter((m) => m.user_id !== row.sender_id && m.last_read_seq >= row.seq).length;
    const attachments = files.filter((f) => f.message_id === row.id);
    return buildRecord(row, { attachments, reactions, reply, readCount });
  });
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

/** The record of a stored message from its row and what other tables say about it (for one viewer). */
function buildRecord(
  row: MessageRow,
  parts: { attachments: FileRow[]; reactions: Reaction[]; reply: MessageRow | undefined; readCount: number },
): Message {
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

/**
 * The record of a message just stored, from what the sender's request already read: nobody has reacted
 * to it or read it yet (read marks never pass the chat's newest message), so it is the same for every
 * viewer and costs no query.
 */
export function newMessageRecord(row: MessageRow, attachments: FileRow[] = [], reply?: MessageRow): Message {
  return buildRecord(row, { attachments, reactions: [], reply, readCount: 0 });
}

export function messageRecord(ctx: Ctx, row: MessageRow, viewerId: string): Message {
  const [record] = messageRecords(ctx, [row], viewerId);
  if (!record) throw new Error("message record missing");
  return record;
}
