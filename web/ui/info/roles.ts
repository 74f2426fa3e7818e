import { msg } from "@lingui/core/macro";
import type { MessageDescriptor } from "@lingui/core";
import type { Chat, Id, Member, Role } from "@ombrix/protocol";

/** What the signed-in user may change in a chat. The server checks again; this only decides what is offered. */
export interface ChatPermissions {
  /** Group owner or administrator: title, description, avatar, adding and removing members. */
  manager: boolean;
  /** Group owner: roles, handing over and deleting the group. */
  owner: boolean;
}

export function chatPermissions(chat: Pick<Chat, "type" | "myRole">): ChatPermissions {
  const group = chat.type === "group";
  return {
    manager: group && (chat.myRole === "owner" || chat.myRole === "admin"),
    owner: group && chat.myRole === "owner",
  };
}

export type MemberAction = "toggleAdmin" | "transfer" | "remove";

/**
 * The actions a member row offers: none on the user's own row or the owner's, the role actions to
 * the owner only, removal to every manager (also on other administrators' rows).
 */
export function memberActions(chat: Pick<Chat, "type" | "myRole">, member: Pick<Member, "userId" | "role">, myId: Id | undefined): MemberAction[] {
  const { manager, owner } = chatPermissions(chat);
  if (!manager || member.userId === myId || member.role === "owner") return [];
  return owner ? ["toggleAdmin", "transfer", "remove"] : ["remove"];
}

const ROLE_LABELS: Record<Role, MessageDescriptor> = {
  owner: msg`владелец`,
  admin: msg`администратор`,
  member: msg`участник`,
};

/** The name of a role, to be looked up in the active language; anything unknown reads as a member. */
export function roleLabel(role: Role | string): MessageDescriptor {
  return ROLE_LABELS[role as Role] ?? ROLE_LABELS.member;
}
