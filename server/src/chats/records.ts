import type { Chat, Member, Message, Role } from "@ombrix/protocol";
import type { ChatRow, MemberUserRow, MembershipRow, UserRow } from "../storage/index.ts";
import { iso } from "../util.ts";

export interface ChatParts {
  /** The other person of a direct chat (missing: the account was deleted). */
  peer: UserRow | undefined;
  peerRecord: Chat["peer"];
  lastMessage: Message | null;
  unreadCount: number;
  memberCount: number;
  members?: Member[];
}

/** The Chat record as the membership's user sees it. */
export function chatRecord(chat: ChatRow, membership: MembershipRow, parts: ChatParts): Chat {
  const record: Chat = {
    id: chat.id,
    type: chat.type,
    title: chat.type === "direct" ? (parts.peer?.display_name ?? "Удалённый аккаунт") : (chat.title ?? ""),
    avatarUrl: chat.type === "direct" ? (parts.peer?.avatar_url ?? null) : chat.avatar_url,
    description: chat.description,
    createdAt: iso(chat.created_at),
    lastMessage: parts.lastMessage,
    lastActivityAt: iso(chat.last_activity_at),
    unreadCount: parts.unreadCount,
    pinned: membership.pinned === 1,
    muted: membership.muted === 1,
    archived: membership.archived === 1,
    memberCount: parts.memberCount,
    myRole: membership.role,
    peer: parts.peerRecord,
  };
  if (parts.members) record.members = parts.members;
  return record;
}

/** Pinned chats first, then by newest activity. */
export function compareChats(a: Chat, b: Chat): number {
  if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
  return b.lastActivityAt.localeCompare(a.lastActivityAt);
}

const ROLE_ORDER: Record<Role, number> = { owner: 0, admin: 1, member: 2 };

/** Member lists: owner, admins, members, each by joining time. */
export function compareMembers(a: MemberUserRow, b: MemberUserRow): number {
  return ROLE_ORDER[a.role] - ROLE_ORDER[b.role] || a.joined_at - b.joined_at;
}
