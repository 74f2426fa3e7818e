// What the database keeps, one shape per table (times in milliseconds since the epoch). Records for the
// clients are built from these by each domain's records.ts.
import type { Privacy, Role, SessionPlatform, User } from "@ombrix/protocol";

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
  /** Set while the administrator has the account disabled. */
  disabled_at: number | null;
}

export interface PendingRow {
  email: string;
  username: string;
  display_name: string;
  password_hash: string;
  code_hash: string;
  code_expires_at: number;
  attempts: number;
  created_at: number;
}

export interface SessionRow {
  id: string;
  user_id: string;
  device_name: string;
  platform: SessionPlatform;
  remember: number;
  created_at: number;
  last_used_at: number;
}

export interface RefreshRow {
  hash: string;
  session_id: string;
  expires_at: number;
  rotated_at: number | null;
}

export interface ChatRow {
  id: string;
  type: "direct" | "group";
  title: string | null;
  description: string | null;
  avatar_url: string | null;
  direct_key: string | null;
  last_seq: number;
  created_at: number;
  last_activity_at: number;
}

export interface MembershipRow {
  chat_id: string;
  user_id: string;
  role: Role;
  joined_at: number;
  last_read_seq: number;
  cleared_seq: number;
  hidden: number;
  pinned: number;
  muted: number;
  archived: number;
}

export interface MessageRow {
  id: string;
  chat_id: string;
  seq: number;
  sender_id: string;
  sender_name: string;
  type: string;
  text: string | null;
  client_id: string;
  reply_to_id: string | null;
  forwarded_from: string | null;
  system: number;
  created_at: number;
  edited_at: number | null;
  deleted_at: number | null;
  pinned_at: number | null;
}

export interface FileRow {
  id: string;
  storage_key: string;
  uploader_id: string;
  chat_id: string | null;
  message_id: string | null;
  position: number;
  kind: string;
  mime_type: string;
  file_name: string;
  size: number;
  duration_sec: number | null;
  created_at: number;
}

export interface ReactionRow {
  message_id: string;
  user_id: string;
  emoji: string;
}

/** A member's read mark, for read counts (only members who share read receipts). */
export interface ReaderRow {
  chat_id: string;
  user_id: string;
  last_read_seq: number;
}

/** A chat member with the public parts of their account. */
export type MemberUserRow = UserRow & { chat_id: string; role: Role; joined_at: number };

/** One member's view of one chat: whose membership, which chat. */
export interface Viewing {
  chatId: string;
  userId: string;
}
