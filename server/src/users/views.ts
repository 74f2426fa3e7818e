import type { Member, Peer, Presence, Privacy, Role, User, UserSummary } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { iso } from "../util.ts";

export interface UserRow {
  id: string;
  email: string;
  username: string;
  display_name: string;
  password_hash: string;
  bio: string | null;
  avatar_url: string | null;
  theme: User["theme"];
  text_scale: number;
  notify_messages: number;
  notify_sound: number;
  read_receipts: number;
  presence_privacy: Privacy;
  last_seen_privacy: Privacy;
  language: "ru" | "en";
  last_seen_at: number | null;
  created_at: number;
}

export function findUser(ctx: Ctx, id: string): UserRow | undefined {
  return ctx.sql<UserRow>("SELECT * FROM users WHERE id = ?").get(id);
}

export function userRecord(row: UserRow): User {
  return {
    id: row.id,
    username: row.username,
    displayName: row.display_name,
    email: row.email,
    bio: row.bio,
    avatarUrl: row.avatar_url,
    theme: row.theme,
    textScale: row.text_scale,
    notifyMessages: row.notify_messages === 1,
    notifySound: row.notify_sound === 1,
    readReceipts: row.read_receipts === 1,
    presencePrivacy: row.presence_privacy,
    lastSeenPrivacy: row.last_seen_privacy,
    language: row.language,
  };
}

/** Contacts are the people one shares a direct chat with. */
export function areContacts(ctx: Ctx, a: string, b: string): boolean {
  const key = a < b ? `${a}:${b}` : `${b}:${a}`;
  return ctx.sql("SELECT 1 FROM chats WHERE direct_key = ?").get(key) !== undefined;
}

function allows(ctx: Ctx, privacy: Privacy, owner: string, viewer: string): boolean {
  if (owner === viewer || privacy === "everyone") return true;
  if (privacy === "nobody") return false;
  return areContacts(ctx, owner, viewer);
}

/** Presence of `row` as `viewerId` may see it. */
export function presenceFor(ctx: Ctx, row: Pick<UserRow, "id" | "presence_privacy">, viewerId: string): Presence {
  if (!allows(ctx, row.presence_privacy, row.id, viewerId)) return "hidden";
  return ctx.hub.isOnline(row.id) ? "online" : "offline";
}

export function lastSeenFor(ctx: Ctx, row: Pick<UserRow, "id" | "last_seen_privacy" | "last_seen_at">, viewerId: string): string | null {
  return allows(ctx, row.last_seen_privacy, row.id, viewerId) ? iso(row.last_seen_at) : null;
}

export function summaryRecord(ctx: Ctx, row: UserRow, viewerId: string): UserSummary {
  return {
    id: row.id,
    displayName: row.display_name,
    username: row.username,
    avatarUrl: row.avatar_url,
    presence: presenceFor(ctx, row, viewerId),
  };
}

export function isBlocked(ctx: Ctx, blockerId: string, blockedId: string): boolean {
  return ctx.sql("SELECT 1 FROM blocks WHERE blocker_id = ? AND blocked_id = ?").get(blockerId, blockedId) !== undefined;
}

export function peerRecord(ctx: Ctx, row: UserRow, viewerId: string): Peer {
  return {
    id: row.id,
    username: row.username,
    displayName: row.display_name,
    avatarUrl: row.avatar_url,
    bio: row.bio,
    presence: presenceFor(ctx, row, viewerId),
    lastSeenAt: lastSeenFor(ctx, row, viewerId),
    blockedByMe: isBlocked(ctx, viewerId, row.id),
  };
}

export function memberRecord(ctx: Ctx, row: UserRow, role: Role, viewerId: string): Member {
  return {
    userId: row.id,
    displayName: row.display_name,
    username: row.username,
    avatarUrl: row.avatar_url,
    presence: presenceFor(ctx, row, viewerId),
    role,
  };
}
