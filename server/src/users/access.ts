// Who may see what of a person, and what a block forbids. Blocks are "blocker:blocked" keys, contacts
// the pair keys of people who share a direct chat.
import type { Privacy } from "@ombrix/protocol";
import { pairKey } from "../util.ts";

/** Whether a privacy setting of `ownerId` lets `viewerId` see the thing it guards. */
export function privacyAllows(privacy: Privacy, ownerId: string, viewerId: string, contacts: ReadonlySet<string>): boolean {
  if (ownerId === viewerId || privacy === "everyone") return true;
  if (privacy === "nobody") return false;
  return contacts.has(pairKey(ownerId, viewerId));
}

export const hasBlocked = (blocks: ReadonlySet<string>, blockerId: string, blockedId: string): boolean =>
  blocks.has(`${blockerId}:${blockedId}`);

/**
 * Across a block nobody writes in the direct chat (nor shows as typing there), whichever of the two
 * blocked the other.
 */
export function directWriteRefusal(blocks: ReadonlySet<string>, senderId: string, peerId: string): "BLOCKED_BY_PEER" | "PEER_BLOCKED" | null {
  if (hasBlocked(blocks, peerId, senderId)) return "BLOCKED_BY_PEER";
  if (hasBlocked(blocks, senderId, peerId)) return "PEER_BLOCKED";
  return null;
}

/** Nobody can put a person who has blocked them into a group; the blocker may still add the one they blocked. */
export const mayAddToGroup = (blocks: ReadonlySet<string>, adderId: string, personId: string): boolean => !hasBlocked(blocks, personId, adderId);
