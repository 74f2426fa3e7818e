import type { Member, Peer, Presence, Role, User, UserSummary } from "@ombrix/protocol";
import type { UserRow } from "../storage/index.ts";
import { iso } from "../util.ts";
import { hasBlocked, privacyAllows } from "./access.ts";

/** What decides how people look to a viewer, read once for a whole set of records. */
export interface Audience {
  online(userId: string): boolean;
  /** Pair keys of people who share a direct chat. */
  contacts: ReadonlySet<string>;
  /** "blocker:blocked" keys. */
  blocks: ReadonlySet<string>;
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

/** The record as people who share a chat see it: no e-mail, no settings values. */
export function publicUserRecord(full: User): User {
  return {
    ...full,
    email: "",
    theme: "system",
    textScale: 1,
    notifyMessages: true,
    notifySound: true,
    readReceipts: true,
    presencePrivacy: "everyone",
    lastSeenPrivacy: "everyone",
    language: undefined,
  };
}

export function presenceFor(row: Pick<UserRow, "id" | "presence_privacy">, viewerId: string, audience: Audience): Presence {
  if (!privacyAllows(row.presence_privacy, row.id, viewerId, audience.contacts)) return "hidden";
  return audience.online(row.id) ? "online" : "offline";
}

export function lastSeenFor(row: Pick<UserRow, "id" | "last_seen_privacy" | "last_seen_at">, viewerId: string, audience: Audience): string | null {
  return privacyAllows(row.last_seen_privacy, row.id, viewerId, audience.contacts) ? iso(row.last_seen_at) : null;
}

export function summaryRecord(row: UserRow, viewerId: string, audience: Audience): UserSummary {
  return { id: row.id, displayName: row.display_name, username: row.username, avatarUrl: row.avatar_url, presence: presenceFor(row, viewerId, audience) };
}

export function peerRecord(row: UserRow, viewerId: string, audience: Audience): Peer {
  return {
    id: row.id,
    username: row.username,
    displayName: row.display_name,
    avatarUrl: row.avatar_url,
    bio: row.bio,
    presence: presenceFor(row, viewerId, audience),
    lastSeenAt: lastSeenFor(row, viewerId, audience),
    blockedByMe: hasBlocked(audience.blocks, viewerId, row.id),
  };
}

export function memberRecord(row: UserRow, role: Role, viewerId: string, audience: Audience): Member {
  return {
    userId: row.id,
    displayName: row.display_name,
    username: row.username,
    avatarUrl: row.avatar_url,
    presence: presenceFor(row, viewerId, audience),
    role,
  };
}
