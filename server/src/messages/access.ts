// What may be done with a message. Pure: decided from its row and the caller's membership.
import type { ChatRow, MembershipRow, MessageRow } from "../storage/index.ts";
import { isModerator, mayPin } from "../chats/service.ts";
import type { TextKey } from "../texts/catalogue.ts";

export type Refusal = { status: 400 | 403; code: string; text: TextKey };

const refuse = (status: 400 | 403, code: string, text: TextKey): Refusal => ({ status, code, text });

/** Edits: the author's own text messages that still exist. */
export function editRefusal(row: MessageRow, userId: string): Refusal | null {
  if (row.sender_id !== userId || row.system) return refuse(403, "NOT_AUTHOR", "editOwnOnly");
  if (row.deleted_at !== null) return refuse(400, "MESSAGE_DELETED", "messageDeleted");
  if (row.type !== "text") return refuse(400, "NOT_TEXT", "editTextOnly");
  return null;
}

/** Deletion for everyone: the author, or a group's owner or admin; system notices stay. */
export function deleteRefusal(row: MessageRow, userId: string, chat: ChatRow, membership: MembershipRow): Refusal | null {
  if (row.system || (row.sender_id !== userId && !isModerator(chat, membership))) return refuse(403, "NOT_AUTHOR", "deleteOwnOnly");
  return null;
}

/** Reactions, pins and forwards are for messages that are still there and are not system notices. */
const isGone = (row: MessageRow) => row.deleted_at !== null || row.system === 1;

export function reactionRefusal(row: MessageRow): Refusal | null {
  return isGone(row) ? refuse(400, "NOT_REACTABLE", "notReactable") : null;
}

export function pinRefusal(row: MessageRow, chat: ChatRow, membership: MembershipRow): Refusal | null {
  if (!mayPin(chat, membership)) return refuse(403, "NOT_ADMIN", "pinAdminsOnly");
  return isGone(row) ? refuse(400, "NOT_PINNABLE", "notPinnable") : null;
}

export function forwardRefusal(row: MessageRow): Refusal | null {
  return isGone(row) ? refuse(400, "NOT_FORWARDABLE", "notForwardable") : null;
}
