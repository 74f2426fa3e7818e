import type { Attachment, Chat } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import type { Events } from "../events.ts";
import type { ChatRow, MembershipRow, Repos, Viewing } from "../storage/index.ts";
import { badRequest, forbidden, notFound } from "../http/errors.ts";
import { userRate } from "../http/user-rates.ts";
import { say } from "../texts/catalogue.ts";
import { newId, pairKey } from "../util.ts";
import { audienceAmong, audienceOf, displayName, mayAddToGroup, memberRecord, peerRecord, directWriteRefusal } from "../users/service.ts";
import { postSystemMessage, recordsFor } from "../messages/service.ts";
import { attachmentRecord, ownImageUrl, removeFiles } from "../files/service.ts";
import { directPeerId, historyStart, managerRefusal, seesChat, successor } from "./access.ts";
import { chatRecord, compareChats, compareMembers } from "./records.ts";

export { directPeerId, historyStart, inHistory, isModerator, mayPin, seesChat, seesMessage } from "./access.ts";

const chatNotFound = () => notFound(say("chatNotFound"), "CHAT_NOT_FOUND");
const viewKey = (chatId: string, userId: string) => `${chatId}:${userId}`;

/**
 * The chat and the caller's membership. A chat the caller does not belong to is reported as missing,
 * so its existence is not revealed; a direct chat the caller deleted counts as missing too.
 */
export async function requireMember(repos: Repos, chatId: string, userId: string, opts: { allowHidden?: boolean } = {}) {
  const [chat, membership] = await Promise.all([repos.chats.byId(chatId), repos.chats.membership(chatId, userId)]);
  if (!chat || !seesChat(membership, opts)) throw chatNotFound();
  return { chat, membership };
}

/** Group administration: owner or admin. */
async function requireManager(repos: Repos, chatId: string, userId: string) {
  const found = await requireMember(repos, chatId, userId);
  const refusal = managerRefusal(found.chat, found.membership);
  if (refusal === "NOT_A_GROUP") throw forbidden(say("groupsOnly"), refusal);
  if (refusal === "NOT_ADMIN") throw forbidden(say("adminRequired"), refusal);
  return found;
}

/**
 * Chat records for several memberships at once (one user's list, or one chat for each of its members),
 * in a fixed number of reads whatever their number. Keyed by user when all are of one chat, else by chat.
 */
export async function chatViews(
  ctx: Ctx,
  repos: Repos,
  viewings: readonly Viewing[],
  opts: { members: boolean },
  known: { chats?: readonly ChatRow[]; memberships?: readonly MembershipRow[] } = {},
): Promise<Map<string, Chat>> {
  const views = new Map<string, Chat>();
  if (viewings.length === 0) return views;
  const chatIds = [...new Set(viewings.map((v) => v.chatId))];
  const viewerIds = [...new Set(viewings.map((v) => v.userId))];
  const oneChat = chatIds.length === 1;
  const [chats, memberships, unread, last, counts, memberUsers] = await Promise.all([
    known.chats ?? repos.chats.byIds(chatIds),
    known.memberships ?? repos.chats.memberships(viewings),
    repos.chats.unreadCounts(viewings),
    repos.messages.lastVisible(viewings),
    repos.chats.memberCounts(chatIds),
    opts.members ? repos.chats.memberUsers(chatIds) : Promise.resolve([]),
  ]);
  const chatById = new Map(chats.map((c) => [c.id, c]));
  const membershipOf = new Map(memberships.map((m) => [viewKey(m.chat_id, m.user_id), m]));
  const peerIds = viewings.flatMap((v) => {
    const chat = chatById.get(v.chatId);
    const peer = chat ? directPeerId(chat, v.userId) : null;
    return peer ? [peer] : [];
  });
  const [peers, audience, lastRecords] = await Promise.all([
    repos.users.byIds([...new Set(peerIds)]),
    viewerIds.length === 1
      ? audienceOf(ctx, repos, viewerIds[0]!, [...peerIds, ...memberUsers.map((m) => m.id)])
      : audienceAmong(ctx, repos, [...viewerIds, ...peerIds, ...memberUsers.map((m) => m.id)]),
    recordsFor(repos, [...last.entries()].map(([key, row]) => ({ row, viewerId: key.slice(row.chat_id.length + 1) }))),
  ]);
  const peerById = new Map(peers.map((p) => [p.id, p]));
  const lastKeys = [...last.keys()];
  const lastByKey = new Map(lastRecords.map((m, i) => [lastKeys[i]!, m]));
  const membersByChat = new Map<string, typeof memberUsers>();
  for (const m of [...memberUsers].sort(compareMembers)) membersByChat.set(m.chat_id, [...(membersByChat.get(m.chat_id) ?? []), m]);

  for (const v of viewings) {
    const chat = chatById.get(v.chatId);
    const membership = membershipOf.get(viewKey(v.chatId, v.userId));
    if (!chat || !membership) continue;
    const peerId = directPeerId(chat, v.userId);
    const peer = peerId ? peerById.get(peerId) : undefined;
    const record = chatRecord(chat, membership, {
      peer,
      peerRecord: peer ? peerRecord(peer, v.userId, audience) : null,
      lastMessage: lastByKey.get(viewKey(v.chatId, v.userId)) ?? null,
      unreadCount: unread.get(viewKey(v.chatId, v.userId)) ?? 0,
      memberCount: counts.get(chat.id) ?? 0,
      members: opts.members ? (membersByChat.get(chat.id) ?? []).map((m) => memberRecord(m, m.role, v.userId, audience)) : undefined,
    });
    views.set(oneChat ? v.userId : v.chatId, record);
  }
  return views;
}

/** Each member's devices get the chat as that member sees it (roles, unread counts and preferences differ). */
export async function announceChatUpdated(ctx: Ctx, repos: Repos, events: Events, chatId: string, onlyUserId?: string): Promise<void> {
  const all = onlyUserId ? [await repos.chats.membership(chatId, onlyUserId)] : await repos.chats.membersOf(chatId);
  // A direct chat the member deleted stays out of their lists until a new message brings it back.
  const shown = all.filter((m): m is MembershipRow => seesChat(m));
  const views = await chatViews(ctx, repos, shown.map((m) => ({ chatId, userId: m.user_id })), { members: true }, { memberships: shown });
  for (const [userId, chat] of views) events.toUser(userId, "chat:updated", { chat });
}

async function announceChatCreated(ctx: Ctx, repos: Repos, events: Events, chatId: string, userIds: readonly string[]): Promise<void> {
  const views = await chatViews(ctx, repos, userIds.map((userId) => ({ chatId, userId })), { members: true });
  for (const userId of userIds) {
    events.joinChat(userId, chatId);
    const chat = views.get(userId);
    if (chat) events.toUser(userId, "chat:created", { chat });
  }
}

function announceChatRemoved(events: Events, chatId: string, userIds: readonly string[]): void {
  for (const userId of userIds) {
    events.leaveChat(userId, chatId);
    events.toUser(userId, "chat:removed", { chatId });
  }
}

/** Deletes a chat with its messages and files for everyone; returns the stored files to remove. */
export async function deleteChatIn(repos: Repos, events: Events, chatId: string): Promise<string[]> {
  const members = await repos.chats.membersOf(chatId);
  const keys = await repos.files.keysOfChat(chatId);
  await repos.chats.delete(chatId);
  announceChatRemoved(events, chatId, members.map((m) => m.user_id));
  return keys;
}

/**
 * A member leaves a group. An owner who leaves hands the group to the longest-serving admin, or else the
 * longest-serving member; a group left empty is deleted (its stored files are returned for removal).
 */
export async function leaveGroupIn(ctx: Ctx, repos: Repos, events: Events, membership: MembershipRow, opts: { notice: boolean }): Promise<string[]> {
  const { chat_id: chatId, user_id: userId } = membership;
  const name = await displayName(repos, userId);
  await repos.chats.removeMember(chatId, userId);
  const rest = await repos.chats.membersOf(chatId);
  const heir = membership.role === "owner" ? successor(rest) : undefined;
  if (heir) await repos.chats.setRole(chatId, heir.user_id, "owner");
  if (rest.length === 0) {
    const keys = await deleteChatIn(repos, events, chatId);
    announceChatRemoved(events, chatId, [userId]);
    return keys;
  }
  announceChatRemoved(events, chatId, [userId]);
  if (opts.notice) {
    await postSystemMessage(ctx, repos, events, chatId, { id: userId, name }, `${name} покинул(а) группу`);
    if (heir) await postSystemMessage(ctx, repos, events, chatId, { id: userId, name }, `${await displayName(repos, heir.user_id)} теперь владелец группы`);
  }
  await announceChatUpdated(ctx, repos, events, chatId);
  return [];
}

/**
 * Moves the caller's read mark forward (never back, never past the newest message). The other members
 * learn of it only when the reader shares read receipts; the reader's own devices always do, so their
 * unread counts clear.
 */
export function markRead(ctx: Ctx, chatId: string, userId: string, seq: number): Promise<void> {
  return ctx.unit(async (repos, events) => {
    const { chat, membership } = await requireMember(repos, chatId, userId);
    const target = Math.min(seq, chat.last_seq);
    if (target <= membership.last_read_seq) return;
    await repos.chats.advanceReadMark(chatId, userId, target);
    const payload = { chatId, userId };
    if ((await repos.users.byId(userId))?.read_receipts === 1) events.toChat(chatId, "message:read", payload);
    else events.toUser(userId, "message:read", payload);
  });
}

/** The chats whose rooms a connecting device joins. */
export const shownChatIds = (ctx: Ctx, userId: string): Promise<string[]> =>
  ctx.unit(async (repos) => (await repos.chats.listForUser(userId)).filter((m) => seesChat(m)).map((m) => m.chat_id));

/** A device may follow a chat's room only while the chat is on its user's list. */
export const maySubscribe = (ctx: Ctx, chatId: string, userId: string): Promise<boolean> =>
  ctx.unit(async (repos) => seesChat(await repos.chats.membership(chatId, userId)));

/** Who is typing, for the other members; nobody shows as typing across a block. */
export const typingName = (ctx: Ctx, chatId: string, userId: string): Promise<string | null> =>
  ctx.unit(async (repos) => {
    const membership = await repos.chats.membership(chatId, userId);
    if (!seesChat(membership)) return null;
    const chat = await repos.chats.byId(chatId);
    const peerId = chat ? directPeerId(chat, userId) : null;
    if (peerId && directWriteRefusal(await repos.users.blocksAmong([userId, peerId]), userId, peerId)) return null;
    return (await repos.users.byId(userId))?.display_name ?? "";
  });

export function chatService(ctx: Ctx) {
  const groupRate = userRate(ctx.limiters, "groups", ctx.config.rates.groups, say("tooManyGroups"));

  /** People join groups only through those they have not blocked. */
  const checkMayAdd = async (repos: Repos, userId: string, memberIds: string[]) => {
    const users = new Map((await repos.users.byIds(memberIds)).map((u) => [u.id, u]));
    const blocks = await repos.users.blocksAmong([userId, ...memberIds]);
    for (const id of memberIds) {
      const member = users.get(id);
      if (!member) throw notFound(say("userNotFound"), "USER_NOT_FOUND");
      if (!mayAddToGroup(blocks, userId, id)) throw forbidden(say("declinesGroupInvites", { name: member.display_name }), "BLOCKED_BY_USER");
    }
  };

  const detail = async (repos: Repos, chatId: string, userId: string): Promise<Chat> => {
    const chat = (await chatViews(ctx, repos, [{ chatId, userId }], { members: true })).get(userId);
    if (!chat) throw chatNotFound();
    return chat;
  };

  /** A deleted direct chat disappears for the caller only, with its history up to now. */
  const hideDirect = async (repos: Repos, events: Events, chat: ChatRow, membership: MembershipRow) => {
    await repos.chats.hideFor(chat.id, membership.user_id, chat.last_seq);
    announceChatRemoved(events, chat.id, [membership.user_id]);
  };

  /**
   * The caller parts with a chat: a direct chat is hidden for them either way, a group is handled by
   * `inGroup` (which returns the stored files to remove once it has committed).
   */
  const depart = async (
    userId: string,
    chatId: string,
    inGroup: (repos: Repos, events: Events, chat: ChatRow, membership: MembershipRow) => Promise<string[]>,
  ): Promise<void> => {
    const keys = await ctx.unit(async (repos, events) => {
      const { chat, membership } = await requireMember(repos, chatId, userId);
      if (chat.type !== "direct") return inGroup(repos, events, chat, membership);
      await hideDirect(repos, events, chat, membership);
      return [];
    });
    removeFiles(ctx, keys);
  };

  return {
    list: (userId: string, query: { archived?: string; q?: string }) =>
      ctx.unit(async (repos) => {
        const rows = await repos.chats.listForUser(userId, { archived: query.archived === "true" });
        const views = await chatViews(ctx, repos, rows.map((r) => ({ chatId: r.chat_id, userId })), { members: false }, { chats: rows, memberships: rows });
        let chats = [...views.values()];
        const q = query.q?.toLowerCase();
        if (q) chats = chats.filter((c) => c.title.toLowerCase().includes(q));
        return chats.sort(compareChats);
      }),

    unreadTotal: (userId: string) =>
      ctx.unit(async (repos) => {
        const shown = (await repos.chats.listForUser(userId)).filter((m) => seesChat(m));
        const counts = await repos.chats.unreadCounts(shown.map((m) => ({ chatId: m.chat_id, userId })));
        let total = 0;
        for (const n of counts.values()) total += n;
        return { total };
      }),

    detail: (userId: string, chatId: string) =>
      ctx.unit(async (repos) => {
        await requireMember(repos, chatId, userId);
        return detail(repos, chatId, userId);
      }),

    createDirect: (userId: string, peerId: string) =>
      ctx.unit(async (repos, events) => {
        if (peerId === userId) throw badRequest(say("selfChat"), "SELF_CHAT");
        if (!(await repos.users.byId(peerId))) throw notFound(say("userNotFound"), "USER_NOT_FOUND");
        const key = pairKey(userId, peerId);
        const existing = await repos.chats.directByKey(key);
        if (existing) {
          const mine = await repos.chats.membership(existing.id, userId);
          if (mine?.hidden) {
            await repos.chats.showFor(existing.id, userId);
            await announceChatCreated(ctx, repos, events, existing.id, [userId]);
          }
          return { created: false, chat: await detail(repos, existing.id, userId) };
        }
        const id = newId();
        const now = Date.now();
        await repos.chats.insert({ id, type: "direct", title: null, description: null, avatar_url: null, direct_key: key, created_at: now, last_activity_at: now });
        for (const member of [userId, peerId]) await repos.chats.addMember({ chat_id: id, user_id: member, role: "member", joined_at: now, cleared_seq: 0 });
        await announceChatCreated(ctx, repos, events, id, [userId, peerId]);
        return { created: true, chat: await detail(repos, id, userId) };
      }),

    createGroup: (userId: string, body: { title: string; description?: string; memberIds: string[] }) =>
      ctx.unit(async (repos, events) => {
        const others = [...new Set(body.memberIds)].filter((id) => id !== userId);
        await checkMayAdd(repos, userId, others);
        await groupRate.spend(userId);
        const id = newId();
        const now = Date.now();
        await repos.chats.insert({ id, type: "group", title: body.title, description: body.description || null, avatar_url: null, direct_key: null, created_at: now, last_activity_at: now });
        await repos.chats.addMember({ chat_id: id, user_id: userId, role: "owner", joined_at: now, cleared_seq: 0 });
        for (let i = 0; i < others.length; i += 1) await repos.chats.addMember({ chat_id: id, user_id: others[i]!, role: "member", joined_at: now + i + 1, cleared_seq: 0 });
        await announceChatCreated(ctx, repos, events, id, [userId, ...others]);
        const name = await displayName(repos, userId);
        await postSystemMessage(ctx, repos, events, id, { id: userId, name }, `${name} создал(а) группу «${body.title}»`);
        return detail(repos, id, userId);
      }),

    update: (userId: string, chatId: string, body: { title?: string; description?: string | null }) =>
      ctx.unit(async (repos, events) => {
        const { chat } = await requireManager(repos, chatId, userId);
        if (body.title !== undefined && body.title !== chat.title) {
          await repos.chats.update(chat.id, { title: body.title });
          const name = await displayName(repos, userId);
          await postSystemMessage(ctx, repos, events, chat.id, { id: userId, name }, `${name} изменил(а) название группы на «${body.title}»`);
        }
        if (body.description !== undefined) await repos.chats.update(chat.id, { description: body.description || null });
        await announceChatUpdated(ctx, repos, events, chat.id);
        return detail(repos, chat.id, userId);
      }),

    setAvatar: (userId: string, chatId: string, fileId: string) =>
      ctx.unit(async (repos, events) => {
        const { chat } = await requireManager(repos, chatId, userId);
        await repos.chats.update(chat.id, { avatar_url: await ownImageUrl(ctx, repos, userId, fileId) });
        await announceChatUpdated(ctx, repos, events, chat.id);
        return detail(repos, chat.id, userId);
      }),

    addMembers: (userId: string, chatId: string, userIds: string[]) =>
      ctx.unit(async (repos, events) => {
        const { chat } = await requireManager(repos, chatId, userId);
        const current = new Set((await repos.chats.membersOf(chat.id)).map((m) => m.user_id));
        const added = [...new Set(userIds)].filter((id) => !current.has(id));
        await checkMayAdd(repos, userId, added);
        const now = Date.now();
        // New members see the history from the moment they join. Their read mark stays at zero: the cleared
        // point already keeps earlier messages out of their unread count, and a read mark there would count
        // them as readers of messages they never saw.
        for (let i = 0; i < added.length; i += 1) {
          await repos.chats.addMember({ chat_id: chat.id, user_id: added[i]!, role: "member", joined_at: now + i, cleared_seq: chat.last_seq });
        }
        if (added.length > 0) {
          await announceChatCreated(ctx, repos, events, chat.id, added);
          const name = await displayName(repos, userId);
          const names = (await Promise.all(added.map((id) => displayName(repos, id)))).join(", ");
          await postSystemMessage(ctx, repos, events, chat.id, { id: userId, name }, `${name} добавил(а) ${names}`);
          await announceChatUpdated(ctx, repos, events, chat.id);
        }
        return detail(repos, chat.id, userId);
      }),

    removeMember: (userId: string, chatId: string, targetId: string) =>
      ctx.unit(async (repos, events) => {
        const { chat } = await requireManager(repos, chatId, userId);
        const target = await repos.chats.membership(chat.id, targetId);
        if (!target) throw notFound(say("memberNotFound"), "MEMBER_NOT_FOUND");
        if (target.user_id === userId) throw badRequest(say("selfRemove"), "SELF_REMOVE");
        if (target.role === "owner") throw forbidden(say("ownerNotRemovable"), "OWNER");
        await repos.chats.removeMember(chat.id, target.user_id);
        announceChatRemoved(events, chat.id, [target.user_id]);
        const name = await displayName(repos, userId);
        await postSystemMessage(ctx, repos, events, chat.id, { id: userId, name }, `${name} исключил(а) ${await displayName(repos, target.user_id)}`);
        await announceChatUpdated(ctx, repos, events, chat.id);
        return detail(repos, chat.id, userId);
      }),

    setRole: (userId: string, chatId: string, targetId: string, role: "admin" | "member") =>
      ctx.unit(async (repos, events) => {
        const { chat, membership } = await requireManager(repos, chatId, userId);
        if (membership.role !== "owner") throw forbidden(say("ownerSetsRoles"), "NOT_OWNER");
        const target = await repos.chats.membership(chat.id, targetId);
        if (!target) throw notFound(say("memberNotFound"), "MEMBER_NOT_FOUND");
        if (target.role === "owner") throw badRequest(say("ownerRoleByTransfer"), "OWNER");
        if (target.role !== role) {
          await repos.chats.setRole(chat.id, target.user_id, role);
          await announceChatUpdated(ctx, repos, events, chat.id);
        }
        return detail(repos, chat.id, userId);
      }),

    transfer: (userId: string, chatId: string, newOwnerId: string) =>
      ctx.unit(async (repos, events) => {
        const { chat, membership } = await requireManager(repos, chatId, userId);
        if (membership.role !== "owner") throw forbidden(say("ownerTransfers"), "NOT_OWNER");
        if (newOwnerId === userId) throw badRequest(say("alreadyOwner"), "ALREADY_OWNER");
        if (!(await repos.chats.membership(chat.id, newOwnerId))) throw notFound(say("memberNotFound"), "MEMBER_NOT_FOUND");
        await repos.chats.setRole(chat.id, userId, "admin");
        await repos.chats.setRole(chat.id, newOwnerId, "owner");
        const name = await displayName(repos, userId);
        await postSystemMessage(ctx, repos, events, chat.id, { id: userId, name }, `${await displayName(repos, newOwnerId)} теперь владелец группы`);
        await announceChatUpdated(ctx, repos, events, chat.id);
        return detail(repos, chat.id, userId);
      }),

    leave: (userId: string, chatId: string) =>
      depart(userId, chatId, (repos, events, _chat, membership) => leaveGroupIn(ctx, repos, events, membership, { notice: true })),

    remove: (userId: string, chatId: string) =>
      depart(userId, chatId, async (repos, events, chat, membership) => {
        if (membership.role !== "owner") throw forbidden(say("ownerDeletes"), "NOT_OWNER");
        return deleteChatIn(repos, events, chat.id);
      }),

    setPreferences: (userId: string, chatId: string, prefs: { pinned?: boolean; muted?: boolean; archived?: boolean }) =>
      ctx.unit(async (repos, events) => {
        const { chat } = await requireMember(repos, chatId, userId);
        await repos.chats.setPreferences(chat.id, userId, prefs);
        await announceChatUpdated(ctx, repos, events, chat.id, userId);
        return detail(repos, chat.id, userId);
      }),

    media: (userId: string, chatId: string) =>
      ctx.unit(async (repos): Promise<Attachment[]> => {
        const { chat, membership } = await requireMember(repos, chatId, userId);
        return (await repos.files.mediaOf(chat.id, userId, historyStart(membership))).map(attachmentRecord);
      }),
  };
}

export type ChatService = ReturnType<typeof chatService>;
