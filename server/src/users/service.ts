import type { User, UserSummary } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import type { Events } from "../events.ts";
import type { Repos, UserRow } from "../storage/index.ts";
import { badRequest, conflict, notFound } from "../http/errors.ts";
import { pairKey } from "../util.ts";
import { say, type Language } from "../texts/catalogue.ts";
import { announceChatUpdated, deleteChatIn, leaveGroupIn } from "../chats/service.ts";
import { ownImageUrl, removeFiles } from "../files/service.ts";
import { lastSeenFor, presenceFor, publicUserRecord, summaryRecord, userRecord, type Audience } from "./records.ts";

export { directWriteRefusal, hasBlocked, mayAddToGroup } from "./access.ts";
export { memberRecord, peerRecord, summaryRecord, userRecord, type Audience } from "./records.ts";

const userNotFound = () => notFound(say("userNotFound"), "USER_NOT_FOUND");

/** How the people in `userIds` look to each other: their shared direct chats and blocks. */
export async function audienceAmong(ctx: Ctx, repos: Repos, userIds: readonly string[]): Promise<Audience> {
  const ids = [...new Set(userIds)];
  const [contacts, blocks] = await Promise.all([repos.users.directPairsAmong(ids), repos.users.blocksAmong(ids)]);
  return { online: (id) => ctx.hub.isOnline(id), contacts, blocks };
}

/** How everyone looks to one viewer (or the viewer to everyone): the viewer's direct chats and blocks. */
export async function audienceOf(ctx: Ctx, repos: Repos, userId: string, others: readonly string[]): Promise<Audience> {
  const [peers, blocks] = await Promise.all([repos.users.directPeersOf(userId), repos.users.blocksAmong([userId, ...others])]);
  return { online: (id) => ctx.hub.isOnline(id), contacts: new Set(peers.map((p) => pairKey(userId, p))), blocks };
}

/** The user's interface language setting; undefined when the account is gone or cannot be read now. */
export async function settingLanguage(ctx: Ctx, userId: string): Promise<Language | undefined> {
  try {
    return (await ctx.unit((repos) => repos.users.byId(userId)))?.language;
  } catch {
    return undefined;
  }
}

export async function displayName(repos: Repos, userId: string): Promise<string> {
  return (await repos.users.byId(userId))?.display_name ?? "Пользователь";
}

/**
 * The user's own devices get the full record. People who share a chat with them only learn that
 * something changed: they get the public fields, never the e-mail or the settings.
 */
async function announceUserUpdated(repos: Repos, events: Events, row: UserRow): Promise<void> {
  const full = userRecord(row);
  events.toUser(row.id, "user:updated", { user: full, self: true });
  const publicView = publicUserRecord(full);
  for (const other of await repos.users.contactsOf(row.id)) events.toUser(other, "user:updated", { user: publicView, self: false });
}

/**
 * Online and offline changes go to the people who share a chat with the user and may see them. After a
 * privacy change (`includeHidden`), those who may no longer see it are told "hidden" instead.
 */
async function announcePresence(ctx: Ctx, repos: Repos, events: Events, userId: string, includeHidden: boolean): Promise<void> {
  const row = await repos.users.byId(userId);
  if (!row) return;
  const viewers = await repos.users.contactsOf(userId);
  const audience = await audienceOf(ctx, repos, userId, []);
  for (const viewer of viewers) {
    const presence = presenceFor(row, viewer, audience);
    if (presence === "hidden" && !includeHidden) continue;
    events.toUser(viewer, "presence:update", { userId, presence, lastSeenAt: lastSeenFor(row, viewer, audience) });
  }
}

/**
 * Removes an account with everything it owns: sessions (their devices are signed out), direct chats,
 * group memberships (ownership passes on), messages, reactions and uploaded files.
 */
export async function deleteAccount(ctx: Ctx, userId: string): Promise<void> {
  const keys = await ctx.unit(async (repos, events) => {
    const sessions = await repos.sessions.ofUser(userId);
    const removed: string[] = [];
    for (const m of await repos.chats.listForUser(userId)) {
      if (m.type === "direct") removed.push(...(await deleteChatIn(repos, events, m.chat_id)));
      else removed.push(...(await leaveGroupIn(ctx, repos, events, m, { notice: true })));
    }
    // Messages left in groups disappear for everyone.
    const messages = await repos.messages.sentBy(userId);
    removed.push(...(await repos.files.keysOfUploader(userId)));
    await repos.users.delete(userId);
    for (const m of messages) events.toChat(m.chat_id, "message:deleted", { chatId: m.chat_id, messageId: m.id });
    for (const s of sessions) events.endSession(s.id);
    return removed;
  });
  // The sessions went with the account row.
  ctx.sessionCache.forgetUser(userId);
  removeFiles(ctx, keys);
}

export function userService(ctx: Ctx) {
  const own = async (repos: Repos, userId: string) => {
    const row = await repos.users.byId(userId);
    if (!row) throw userNotFound();
    return row;
  };
  /** The new record for the caller, announced to the devices and people concerned. */
  const changed = async (repos: Repos, events: Events, userId: string): Promise<User> => {
    const row = await own(repos, userId);
    await announceUserUpdated(repos, events, row);
    return userRecord(row);
  };

  return {
    me: (userId: string) => ctx.unit(async (repos) => userRecord(await own(repos, userId))),

    updateProfile: (userId: string, body: { username?: string; displayName?: string; bio?: string | null }) =>
      ctx.unit(async (repos, events) => {
        if (body.username !== undefined) {
          const holder = await repos.users.byUsername(body.username);
          if (holder && holder.id !== userId) throw conflict(say("usernameTaken"), "USERNAME_TAKEN");
        }
        await repos.users.updateProfile(userId, {
          username: body.username,
          display_name: body.displayName,
          bio: body.bio === undefined ? undefined : body.bio || null,
        });
        // The name travels with the messages already sent, as the chat lists show it.
        if (body.displayName !== undefined) await repos.messages.renameSender(userId, body.displayName);
        return changed(repos, events, userId);
      }),

    updateSettings: (userId: string, body: Partial<Pick<User, "theme" | "textScale" | "notifyMessages" | "notifySound" | "readReceipts" | "presencePrivacy" | "lastSeenPrivacy" | "language">>) =>
      ctx.unit(async (repos, events) => {
        const flag = (value: boolean | undefined) => (value === undefined ? undefined : Number(value));
        await repos.users.updateSettings(userId, {
          theme: body.theme,
          text_scale: body.textScale,
          notify_messages: flag(body.notifyMessages),
          notify_sound: flag(body.notifySound),
          read_receipts: flag(body.readReceipts),
          presence_privacy: body.presencePrivacy,
          last_seen_privacy: body.lastSeenPrivacy,
          language: body.language,
        });
        if (body.presencePrivacy !== undefined || body.lastSeenPrivacy !== undefined) await announcePresence(ctx, repos, events, userId, true);
        return changed(repos, events, userId);
      }),

    setAvatar: (userId: string, fileId: string) =>
      ctx.unit(async (repos, events) => {
        await repos.users.setAvatar(userId, await ownImageUrl(ctx, repos, userId, fileId));
        return changed(repos, events, userId);
      }),

    clearAvatar: (userId: string) =>
      ctx.unit(async (repos, events) => {
        await repos.users.setAvatar(userId, null);
        return changed(repos, events, userId);
      }),

    search: (userId: string, query: string, limit: number) =>
      ctx.unit(async (repos): Promise<UserSummary[]> => {
        const q = query.replace(/^@/, "");
        if (!q) return [];
        const rows = await repos.users.search(userId, q, limit);
        const audience = await audienceOf(ctx, repos, userId, []);
        return rows.map((row) => summaryRecord(row, userId, audience));
      }),

    blocked: (userId: string) =>
      ctx.unit(async (repos) => {
        const rows = await repos.users.blockedBy(userId);
        const audience = await audienceOf(ctx, repos, userId, []);
        return rows.map((row) => summaryRecord(row, userId, audience));
      }),

    profile: (viewerId: string, id: string) =>
      ctx.unit(async (repos): Promise<UserSummary & { bio: string | null; lastSeenAt: string | null }> => {
        const row = await repos.users.byId(id);
        if (!row) throw userNotFound();
        const audience = await audienceOf(ctx, repos, viewerId, []);
        return { ...summaryRecord(row, viewerId, audience), bio: row.bio, lastSeenAt: lastSeenFor(row, viewerId, audience) };
      }),

    setBlocked: (userId: string, targetId: string, blocked: boolean) =>
      ctx.unit(async (repos, events) => {
        if (blocked) {
          if (targetId === userId) throw badRequest(say("selfBlock"), "SELF_BLOCK");
          if (!(await repos.users.byId(targetId))) throw userNotFound();
          await repos.users.block(userId, targetId, Date.now());
        } else {
          await repos.users.unblock(userId, targetId);
        }
        // The blocker's devices redraw the direct chat (its peer carries `blockedByMe`).
        const chat = await repos.chats.directByKey(pairKey(userId, targetId));
        if (chat) await announceChatUpdated(ctx, repos, events, chat.id, userId);
        return { ok: true as const };
      }),

    /** The first device came online, or the last one went (its time is kept as last seen). */
    presenceChanged: (userId: string, online: boolean) =>
      ctx.unit(async (repos, events) => {
        if (!online) await repos.users.setLastSeen(userId, Date.now());
        await announcePresence(ctx, repos, events, userId, false);
      }),
  };
}

export type UserService = ReturnType<typeof userService>;
