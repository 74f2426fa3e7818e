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

const ROLE_LABELS: Record<Role, string> = { owner: "владелец", admin: "администратор", member: "участник" };

export function roleLabel(role: Role | string): string {
  return ROLE_LABELS[role as Role] ?? ROLE_LABELS.member;
}
