import type { FileRow } from "../storage/index.ts";

export type AttachRefusal = "ATTACHMENT_NOT_FOUND" | "ATTACHMENT_USED" | "ATTACHMENT_OTHER_CHAT";

/** An upload goes into a message only by its uploader, once, and into the chat it was uploaded for. */
export function attachRefusal(file: FileRow | undefined, senderId: string, chatId: string): AttachRefusal | null {
  if (!file || file.uploader_id !== senderId) return "ATTACHMENT_NOT_FOUND";
  if (file.message_id) return "ATTACHMENT_USED";
  if (file.chat_id && file.chat_id !== chatId) return "ATTACHMENT_OTHER_CHAT";
  return null;
}

/** An avatar is an image its owner uploaded. */
export function avatarRefusal(file: FileRow | undefined, userId: string): "FILE_NOT_FOUND" | "NOT_AN_IMAGE" | null {
  if (!file || file.uploader_id !== userId) return "FILE_NOT_FOUND";
  if (file.kind !== "image") return "NOT_AN_IMAGE";
  return null;
}
