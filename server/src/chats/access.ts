// Who may see and do what in a chat. Pure: decided from the rows the caller already read.
import type { ChatRow, MembershipRow, MessageRow } from "../storage/index.ts";

/**
 * A member sees the chat. A direct chat the member deleted counts as not theirs until a new message
 * brings it back (`allowHidden` for the few actions that still reach it).
 */
export function seesChat(membership: MembershipRow | undefined, opts: { allowHidden?: boolean } = {}): membership is MembershipRow {
  return membership !== undefined && (membership.hidden === 0 || opts.allowHidden === true);
}

/**
 * The history a member sees starts after this `seq`: members added later, and those who deleted a
 * direct chat, see only what came after.
 */
export const historyStart = (membership: Pick<MembershipRow, "cleared_seq">): number => membership.cleared_seq;

export const inHistory = (membership: Pick<MembershipRow, "cleared_seq">, message: Pick<MessageRow, "seq">): boolean => message.seq > historyStart(membership);

/** A member sees a message from their history that they have not hidden for themselves. */
export function seesMessage(membership: Pick<MembershipRow, "cleared_seq"> | undefined, message: Pick<MessageRow, "seq">, hiddenByViewer: boolean): boolean {
  return membership !== undefined && inHistory(membership, message) && !hiddenByViewer;
}

/** Group administration is for the owner and admins, in groups only. */
export function managerRefusal(chat: ChatRow, membership: MembershipRow): "NOT_A_GROUP" | "NOT_ADMIN" | null {
  if (chat.type !== "group") return "NOT_A_GROUP";
  if (membership.role === "member") return "NOT_ADMIN";
  return null;
}

/** Group managers may remove other members' messages. */
export const isModerator = (chat: ChatRow, membership: MembershipRow): boolean => chat.type === "group" && membership.role !== "member";

/** Pins: anyone in a direct chat, owner and admins in groups. */
export const mayPin = (chat: ChatRow, membership: MembershipRow): boolean => chat.type === "direct" || membership.role !== "member";

/** The other person of a direct chat, as `viewerId` sees it. */
export function directPeerId(chat: Pick<ChatRow, "type" | "direct_key">, viewerId: string): string | null {
  if (chat.type !== "direct" || !chat.direct_key) return null;
  const [a, b] = chat.direct_key.split(":");
  return a === viewerId ? (b ?? null) : (a ?? null);
}

/** Who owns a group after its owner leaves: the longest-serving admin, else the longest-serving member. */
export function successor(rest: readonly MembershipRow[]): MembershipRow | undefined {
  return [...rest].sort((a, b) => (a.role === "admin" ? 0 : 1) - (b.role === "admin" ? 0 : 1) || a.joined_at - b.joined_at)[0];
}
