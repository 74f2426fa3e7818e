import { ruleText, type ForwardRef, type Message } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import type { Events } from "../events.ts";
import type { FileRow, MembershipRow, MessageRow, Repos } from "../storage/index.ts";
import { badRequest, conflict, forbidden, HttpError, notFound } from "../http/errors.ts";
import { userRate } from "../http/user-rates.ts";
import { say } from "../texts/catalogue.ts";
import { newId } from "../util.ts";
import { chatViews, directPeerId, historyStart, inHistory, requireMember, seesChat, seesMessage } from "../chats/service.ts";
import { directWriteRefusal } from "../users/service.ts";
import { attachRefusal, copyFilesForForward, removeFiles } from "../files/service.ts";
import { deleteRefusal, editRefusal, forwardRefusal, pinRefusal, reactionRefusal, type Refusal } from "./access.ts";
import { groupBy, messageRecord, newMessageRecord, reactionRecords, type MessageParts } from "./records.ts";

const messageNotFound = () => notFound(say("messageNotFound"), "MESSAGE_NOT_FOUND");
const refused = (r: Refusal) => new HttpError(r.status, say(r.text), r.code);

/** What other tables say about the messages: four reads, however many messages. */
async function loadParts(repos: Repos, rows: readonly MessageRow[]): Promise<MessageParts> {
  const ids = rows.map((r) => r.id);
  const replyIds = [...new Set(rows.map((r) => r.reply_to_id).filter((x): x is string => x !== null))];
  const chatIds = [...new Set(rows.map((r) => r.chat_id))];
  const [files, reactions, replies, readers] = await Promise.all([
    repos.files.ofMessages(ids),
    repos.messages.reactionsOf(ids),
    repos.messages.byIds(replyIds),
    repos.messages.readersOf(chatIds),
  ]);
  return {
    files: groupBy(files, (f) => f.message_id ?? ""),
    reactions: groupBy(reactions, (r) => r.message_id),
    replies: new Map(replies.map((r) => [r.id, r])),
    readers: groupBy(readers, (r) => r.chat_id),
  };
}

/** Message records, each for its own viewer. */
export async function recordsFor(repos: Repos, items: ReadonlyArray<{ row: MessageRow; viewerId: string }>): Promise<Message[]> {
  if (items.length === 0) return [];
  const parts = await loadParts(repos, items.map((i) => i.row));
  return items.map((i) => messageRecord(i.row, i.viewerId, parts));
}

async function messageRecords(repos: Repos, rows: readonly MessageRow[], viewerId: string): Promise<Message[]> {
  return recordsFor(repos, rows.map((row) => ({ row, viewerId })));
}

interface NewMessageInput {
  chatId: string;
  senderId: string;
  senderName: string;
  type: string;
  text: string | null;
  clientId: string;
  replyToId?: string | null;
  forwardedFrom?: string | null;
  system?: boolean;
  attachmentIds?: string[];
}

/**
 * Stores a message under the chat's next `seq` and makes it the chat's newest activity. The sender has
 * read everything up to it; direct chats the other person had deleted come back for them.
 * Returns the stored row and the members whose deleted direct chat reappeared.
 */
async function insertMessage(repos: Repos, m: NewMessageInput): Promise<{ row: MessageRow; revealedFor: string[] }> {
  return repos.messages.append(
    {
      id: newId(),
      chat_id: m.chatId,
      sender_id: m.senderId,
      sender_name: m.senderName,
      type: m.type,
      text: m.text,
      client_id: m.clientId,
      reply_to_id: m.replyToId ?? null,
      forwarded_from: m.forwardedFrom ?? null,
      system: m.system ? 1 : 0,
      created_at: Date.now(),
    },
    m.attachmentIds ?? [],
  );
}

/**
 * Tells every member's devices about a stored message; people whose direct chat reappeared get the chat
 * first. `attachments` and `reply` are the rows the send already read. Returns the message record, which
 * a new message has the same for every viewer.
 */
async function announceNewMessage(
  ctx: Ctx,
  repos: Repos,
  events: Events,
  row: MessageRow,
  revealedFor: string[],
  chatType: "direct" | "group",
  attachments: FileRow[] = [],
  reply?: MessageRow,
): Promise<Message> {
  const message = newMessageRecord(row, attachments, reply);
  if (revealedFor.length > 0) {
    const views = await chatViews(ctx, repos, revealedFor.map((userId) => ({ chatId: row.chat_id, userId })), { members: true });
    for (const userId of revealedFor) {
      events.joinChat(userId, row.chat_id);
      const chat = views.get(userId);
      if (chat) events.toUser(userId, "chat:created", { chat });
    }
  }
  if (chatType === "direct") {
    // Two viewers at most: each gets the chat as they see it, for notifications about a chat not yet listed.
    const members = await repos.chats.membersOf(row.chat_id);
    const views = await chatViews(ctx, repos, members.map((m) => ({ chatId: row.chat_id, userId: m.user_id })), { members: true }, { memberships: members });
    events.toChatPerUser(row.chat_id, "message:new", shownTo(members), (userId) => ({ chatId: row.chat_id, message, chat: views.get(userId) }));
    return message;
  }
  // One packet for the whole group's room.
  events.toChat(row.chat_id, "message:new", { chatId: row.chat_id, message });
  return message;
}

/** A service notice in a group ("… добавил(а) …"), stored and announced like any message. */
export async function postSystemMessage(ctx: Ctx, repos: Repos, events: Events, chatId: string, actor: { id: string; name: string }, text: string): Promise<void> {
  const { row, revealedFor } = await insertMessage(repos, {
    chatId,
    senderId: actor.id,
    senderName: actor.name,
    type: "system",
    text,
    clientId: `system-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`,
    system: true,
  });
  await announceNewMessage(ctx, repos, events, row, revealedFor, "group");
}

/** The message and the caller's membership of its chat; a message from outside the caller's history is unknown. */
async function reachableMessage(repos: Repos, messageId: string, userId: string) {
  const row = await repos.messages.byId(messageId);
  if (!row) throw messageNotFound();
  let found;
  try {
    found = await requireMember(repos, row.chat_id, userId);
  } catch {
    throw messageNotFound();
  }
  if (!inHistory(found.membership, row)) throw messageNotFound();
  return { row, ...found };
}

/**
 * A change to a message, for every member's devices that see it, each with the record as that member
 * sees it (reactions say whether they reacted). Everything is read here; delivery only picks.
 */
async function perViewer<T>(
  repos: Repos,
  row: MessageRow,
  build: (viewerId: string, parts: MessageParts) => T,
): Promise<{ audience: string[]; payloadFor: (userId: string) => T | null }> {
  const [members, hidden, parts] = await Promise.all([repos.chats.membersOf(row.chat_id), repos.messages.hiddenFor(row.id), loadParts(repos, [row])]);
  const byUser = new Map<string, MembershipRow>(members.map((m) => [m.user_id, m]));
  return {
    audience: shownTo(members),
    payloadFor: (userId) => (seesMessage(byUser.get(userId), row, hidden.has(userId)) ? build(userId, parts) : null),
  };
}

/** The members a chat is on the list of: those whose devices follow it. */
const shownTo = (members: readonly MembershipRow[]) => members.filter((m) => seesChat(m)).map((m) => m.user_id);

export function messageService(ctx: Ctx) {
  const sendRate = userRate(ctx.limiters, "messages", ctx.config.rates.messages, say("tooManyMessages"));
  const reactionRate = userRate(ctx.limiters, "reactions", ctx.config.rates.reactions, say("tooManyReactions"));

  /** The message as it is now, announced to the members who see it; returns the caller's record. */
  const announceUpdated = async (repos: Repos, events: Events, messageId: string, viewerId: string): Promise<Message> => {
    const updated = await repos.messages.byId(messageId);
    if (!updated) throw messageNotFound();
    const viewers = await perViewer(repos, updated, (uid, parts) => ({ chatId: updated.chat_id, message: messageRecord(updated, uid, parts) }));
    events.toChatPerUser(updated.chat_id, "message:updated", viewers.audience, viewers.payloadFor);
    return (await messageRecords(repos, [updated], viewerId))[0]!;
  };

  /** In a direct chat a blocked person cannot write to the one who blocked them (nor the other way round). */
  const checkMayWrite = async (repos: Repos, chat: { type: "direct" | "group"; direct_key: string | null }, userId: string) => {
    const peerId = directPeerId(chat, userId);
    if (!peerId) return;
    const [blocks, peer] = await Promise.all([repos.users.blocksAmong([userId, peerId]), repos.users.byId(peerId)]);
    const refusal = directWriteRefusal(blocks, userId, peerId);
    if (refusal === "BLOCKED_BY_PEER") throw forbidden(say("peerRestrictsWriters"), refusal);
    if (refusal === "PEER_BLOCKED") throw forbidden(say("peerBlocked"), refusal);
    if (!peer) throw forbidden(say("peerDeleted"), "PEER_DELETED");
  };

  const emptyMessage = () => new HttpError(400, (language) => [ruleText("messageEmpty", language)], "VALIDATION_ERROR");

  return {
    page: (userId: string, chatId: string, query: { beforeSeq?: number; afterSeq?: number; limit: number }) =>
      ctx.unit(async (repos) => {
        const { chat, membership } = await requireMember(repos, chatId, userId);
        const start = historyStart(membership);
        const before = query.beforeSeq ?? Number.MAX_SAFE_INTEGER;
        // Only afterSeq: the oldest messages after it (reading forward); otherwise the newest before beforeSeq.
        const forward = query.afterSeq !== undefined && query.beforeSeq === undefined;
        const rows = await repos.messages.page({ chatId, viewerId: userId, after: Math.max(start, query.afterSeq ?? 0), before, limit: query.limit, forward });
        if (!forward) rows.reverse();
        const first = rows[0];
        const hasMore = await repos.messages.anyVisible({ chatId, viewerId: userId, after: start, before: first ? first.seq : before });
        return { items: await messageRecords(repos, rows, userId), hasMore, chatSeq: chat.last_seq };
      }),

    /**
     * Sends a message; a repeated `clientId` returns the stored one (`created` false). A forward's files
     * are copied between two units, after every check, so the copying never holds up other requests.
     */
    async send(
      userId: string,
      chatId: string,
      body: { clientId: string; text?: string; attachmentIds: string[]; replyToId?: string; forwardedFromId?: string },
    ): Promise<{ created: boolean; message: Message }> {
      const clientId = body.clientId;
      const text = body.text?.trim() ? body.text.trim() : null;
      const checked = await ctx.unit(async (repos, events) => {
        // Everything the checks below need, read at once (one round trip to a database server).
        const attachmentIds = [...new Set(body.attachmentIds)];
        const [{ chat, membership }, earlier, sender, attached, reply, replyHiddenFor] = await Promise.all([
          requireMember(repos, chatId, userId),
          repos.messages.bySenderClientId(userId, clientId),
          repos.users.byId(userId),
          Promise.all(attachmentIds.map((id) => repos.files.byId(id))),
          body.replyToId ? repos.messages.byId(body.replyToId) : undefined,
          body.replyToId ? repos.messages.hiddenFor(body.replyToId) : undefined,
        ]);
        // The same clientId from the same sender is the same message: a repeated send returns it.
        if (earlier) {
          if (earlier.chat_id !== chat.id) throw conflict(say("clientIdTaken"), "CLIENT_ID_TAKEN");
          return { done: { created: false, message: (await messageRecords(repos, [earlier], userId))[0]! } };
        }
        await checkMayWrite(repos, chat, userId);
        const files: FileRow[] = [];
        for (const file of attached) {
          const refusal = attachRefusal(file, userId, chat.id);
          if (refusal === "ATTACHMENT_NOT_FOUND") throw notFound(say("attachmentNotFound"), refusal);
          if (refusal === "ATTACHMENT_USED") throw conflict(say("attachmentUsed"), refusal);
          if (refusal === "ATTACHMENT_OTHER_CHAT") throw badRequest(say("attachmentOtherChat"), refusal);
          files.push(file!);
        }
        // A message the sender cannot see (from before they joined) is as unknown as one that does not exist.
        if (body.replyToId) {
          const seen = reply && reply.chat_id === chat.id && seesMessage(membership, reply, replyHiddenFor?.has(userId) ?? false);
          if (!seen) throw notFound(say("replyNotFound"), "REPLY_NOT_FOUND");
        }
        let forwardedFrom: ForwardRef | null = null;
        let toCopy: FileRow[] = [];
        if (body.forwardedFromId) {
          const { row: source } = await reachableMessage(repos, body.forwardedFromId, userId);
          const refusal = forwardRefusal(source);
          if (refusal) throw refused(refusal);
          // Forwarding a forward keeps the original author.
          forwardedFrom = source.forwarded_from
            ? (JSON.parse(source.forwarded_from) as ForwardRef)
            : { id: source.id, chatId: source.chat_id, senderId: source.sender_id, senderName: source.sender_name };
          // Forwards are sent without attachments; the original's files travel with them.
          if (files.length === 0) toCopy = await repos.files.ofMessages([source.id]);
        }
        if (!text && files.length === 0 && toCopy.length === 0) throw emptyMessage();
        await sendRate.spend(userId);
        const draft = {
          chatId: chat.id,
          senderId: userId,
          senderName: sender?.display_name ?? "",
          text,
          clientId,
          replyToId: body.replyToId ?? null,
          forwardedFrom: forwardedFrom ? JSON.stringify(forwardedFrom) : null,
        };
        if (toCopy.length > 0) return { draft, toCopy, reply, chatType: chat.type };
        const { row, revealedFor } = await insertMessage(repos, { ...draft, type: files[0]?.kind ?? "text", attachmentIds: files.map((f) => f.id) });
        return { done: { created: true, message: await announceNewMessage(ctx, repos, events, row, revealedFor, chat.type, files, reply) } };
      });
      if ("done" in checked) {
        if (checked.done!.created) ctx.metrics.messageSent();
        return checked.done!;
      }

      const { draft, toCopy, reply, chatType } = checked;
      const copies = await copyFilesForForward(ctx, toCopy, userId, chatId);
      try {
        if (!text && copies.length === 0) throw emptyMessage();
        const sent = await ctx.unit(async (repos, events) => {
          // The world may have moved while the files were copied: the sender may have left, or the
          // same send may have been repeated and stored.
          await requireMember(repos, chatId, userId);
          const earlier = await repos.messages.bySenderClientId(userId, clientId);
          if (earlier) throw new RepeatedSend(earlier);
          for (const copy of copies) await repos.files.insert(copy);
          const { row, revealedFor } = await insertMessage(repos, { ...draft, type: copies[0]?.kind ?? "text", attachmentIds: copies.map((f) => f.id) });
          return { created: true, message: await announceNewMessage(ctx, repos, events, row, revealedFor, chatType, copies, reply) };
        });
        ctx.metrics.messageSent();
        return sent;
      } catch (error) {
        removeFiles(ctx, copies.map((c) => c.storage_key));
        if (!(error instanceof RepeatedSend)) throw error;
        const earlier = error.row;
        if (earlier.chat_id !== chatId) throw conflict(say("clientIdTaken"), "CLIENT_ID_TAKEN");
        return { created: false, message: await ctx.unit(async (repos) => (await messageRecords(repos, [earlier], userId))[0]!) };
      }
    },

    edit: (userId: string, messageId: string, text: string) =>
      ctx.unit(async (repos, events) => {
        const { row } = await reachableMessage(repos, messageId, userId);
        const refusal = editRefusal(row, userId);
        if (refusal) throw refused(refusal);
        await repos.messages.edit(row.id, text, Date.now());
        return announceUpdated(repos, events, row.id, userId);
      }),

    async remove(userId: string, messageId: string, forEveryone: boolean): Promise<{ message: Message }> {
      const { message, keys } = await ctx.unit(async (repos, events) => {
        const { row, chat, membership } = await reachableMessage(repos, messageId, userId);
        if (!forEveryone) {
          await repos.messages.hideFor(userId, row.id);
          events.toUser(userId, "message:deleted", { chatId: chat.id, messageId: row.id });
          return { message: (await messageRecords(repos, [row], userId))[0]!, keys: [] };
        }
        const refusal = deleteRefusal(row, userId, chat, membership);
        if (refusal) throw refused(refusal);
        let keys: string[] = [];
        if (row.deleted_at === null) {
          keys = await repos.files.keysOfMessage(row.id);
          await repos.messages.deleteForEveryone(row.id, Date.now());
          const tombstone = await repos.messages.byId(row.id);
          if (tombstone) {
            const viewers = await perViewer(repos, tombstone, (uid, parts) => ({ chatId: chat.id, messageId: row.id, message: messageRecord(tombstone, uid, parts) }));
            events.toChatPerUser(chat.id, "message:deleted", viewers.audience, viewers.payloadFor);
          }
        }
        const current = (await repos.messages.byId(row.id)) ?? row;
        return { message: (await messageRecords(repos, [current], userId))[0]!, keys };
      });
      removeFiles(ctx, keys);
      return { message };
    },

    react: (userId: string, messageId: string, emoji: string) =>
      ctx.unit(async (repos, events) => {
        const { row, chat } = await reachableMessage(repos, messageId, userId);
        const refusal = reactionRefusal(row);
        if (refusal) throw refused(refusal);
        await reactionRate.spend(userId);
        await repos.messages.toggleReaction(row.id, userId, emoji, Date.now());
        const viewers = await perViewer(repos, row, (uid, parts) => ({
          chatId: chat.id,
          messageId: row.id,
          reactions: reactionRecords(parts.reactions.get(row.id) ?? [], uid),
        }));
        events.toChatPerUser(chat.id, "message:reactions", viewers.audience, viewers.payloadFor);
        return (await messageRecords(repos, [row], userId))[0]!;
      }),

    setPinned: (userId: string, messageId: string, pinned: boolean) =>
      ctx.unit(async (repos, events) => {
        const { row, chat, membership } = await reachableMessage(repos, messageId, userId);
        const refusal = pinRefusal(row, chat, membership);
        if (refusal) throw refused(refusal);
        if ((row.pinned_at !== null) !== pinned) await repos.messages.setPinned(row.id, pinned ? Date.now() : null);
        return announceUpdated(repos, events, row.id, userId);
      }),

    pinned: (userId: string, chatId: string) =>
      ctx.unit(async (repos) => {
        const { membership } = await requireMember(repos, chatId, userId);
        return messageRecords(repos, await repos.messages.pinned(chatId, userId, historyStart(membership)), userId);
      }),

    search: (userId: string, query: { q: string; chatId?: string; limit: number }) =>
      ctx.unit(async (repos) => {
        if (query.chatId) await requireMember(repos, query.chatId, userId);
        const pattern = `%${query.q.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
        return messageRecords(repos, await repos.messages.search({ viewerId: userId, pattern, chatId: query.chatId ?? null, limit: query.limit }), userId);
      }),
  };
}

/** The same send arrived and was stored while this one copied its files. */
class RepeatedSend extends Error {
  constructor(readonly row: MessageRow) {
    super("repeated send");
  }
}

export type MessageService = ReturnType<typeof messageService>;
