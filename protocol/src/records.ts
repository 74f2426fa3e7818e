// Records exchanged with the server, field for field as they travel in JSON.
// Shared by the client and the server; keep this file free of imports and runtime code
// beyond plain constants.

/** Opaque identifier, 8 to 64 characters, compared only for equality. */
export type Id = string;
/** ISO 8601 date-time text. */
export type Timestamp = string;

export type Presence = "online" | "offline" | "hidden";
export type Privacy = "everyone" | "contacts" | "nobody";
export type Theme = "dark" | "light" | "system";
export type Language = "ru" | "en";
export type Platform = "windows" | "linux" | "android" | "web";
export type SessionPlatform = Platform | "unknown";
export type ChatType = "direct" | "group";
export type Role = "owner" | "admin" | "member";
/** "image", "video", "voice" or any other kind (shown as a downloadable file). */
export type AttachmentKind = "image" | "video" | "voice" | "file" | (string & {});
/** "text", "system" or the kind of the first attachment. */
export type MessageType = "text" | "system" | AttachmentKind;

export const PRESENCE_VALUES = ["online", "offline", "hidden"] as const;
export const PRIVACY_VALUES = ["everyone", "contacts", "nobody"] as const;
export const THEME_VALUES = ["dark", "light", "system"] as const;
export const ROLE_VALUES = ["owner", "admin", "member"] as const;

/** The signed-in user with their settings. */
export interface User {
  id: Id;
  username: string;
  displayName: string;
  email: string;
  bio: string | null;
  avatarUrl: string | null;
  theme: Theme;
  textScale: number;
  notifyMessages: boolean;
  notifySound: boolean;
  readReceipts: boolean;
  presencePrivacy: Privacy;
  lastSeenPrivacy: Privacy;
  /** Interface language; accepted by the settings call. */
  language?: Language;
}

/** Entries of the user search and of the blocked list. */
export interface UserSummary {
  id: Id;
  displayName: string;
  username: string;
  avatarUrl: string | null;
  presence: Presence;
}

/** The other person of a direct chat. */
export interface Peer {
  id: Id;
  username: string;
  bio: string | null;
  presence: Presence;
  lastSeenAt: Timestamp | null;
  blockedByMe: boolean;
  /** Extra fields the server sends; the client may ignore them. */
  displayName?: string;
  avatarUrl?: string | null;
}

export interface Member {
  userId: Id;
  displayName: string;
  username: string;
  avatarUrl: string | null;
  presence: Presence;
  role: Role;
}

export interface Chat {
  id: Id;
  type: ChatType;
  title: string;
  avatarUrl: string | null;
  description: string | null;
  createdAt: Timestamp;
  lastMessage: Message | null;
  lastActivityAt: Timestamp;
  unreadCount: number;
  pinned: boolean;
  muted: boolean;
  archived: boolean;
  memberCount: number;
  myRole: Role;
  /** Present in the chat detail and chat call results; may be missing in list entries. */
  members?: Member[];
  /** Present for direct chats. */
  peer?: Peer | null;
}

export interface ReplyRef {
  id: Id;
  senderId: Id;
  senderName: string;
  type: MessageType;
  text: string | null;
  deleted: boolean;
}

/** Where a forwarded message came from; the client does not read its content. */
export interface ForwardRef {
  id: Id;
  chatId: Id;
  senderId: Id;
  senderName: string;
}

export interface Attachment {
  id: Id;
  kind: AttachmentKind;
  url: string;
  fileName: string;
  size: number;
  durationSec: number | null;
  /** Extra field: the stored media type. */
  mimeType?: string;
}

export interface Reaction {
  emoji: string;
  count: number;
  reacted: boolean;
}

export interface Message {
  id: Id;
  chatId: Id;
  seq: number;
  senderId: Id;
  senderName: string;
  type: MessageType;
  text: string | null;
  createdAt: Timestamp;
  editedAt: Timestamp | null;
  deletedAt: Timestamp | null;
  clientId: string;
  replyTo: ReplyRef | null;
  forwardedFrom: ForwardRef | null;
  attachments: Attachment[];
  reactions: Reaction[];
  readCount: number;
  pinnedAt: Timestamp | null;
  system: boolean;
}

/** A signed-in device. */
export interface Session {
  id: Id;
  deviceName: string;
  platform: SessionPlatform;
  lastUsedAt: Timestamp;
  current: boolean;
}

export interface AuthResult {
  accessToken: string;
  /** Given to the native platforms only; rotated by every refresh. */
  refreshToken?: string;
  user: User;
}

export interface MessagePage {
  items: Message[];
  hasMore: boolean;
  chatSeq: number;
}

export interface SentMessage {
  message: Message;
}

export interface UploadResult {
  attachment: Attachment;
}

export interface RevokeCount {
  count: number;
}

export interface UnreadTotal {
  total: number;
}

export interface Health {
  database: boolean;
}

/** Body of every failed call. A list of messages is shown joined with ". ". */
export interface ErrorBody {
  message: string | string[];
  code?: string;
}

/** Realtime events the server sends, by wire name, with their payloads. */
export interface ServerEvents {
  ready: { chatIds: Id[] };
  "message:new": { chatId: Id; message: Message; chat?: Chat };
  "message:updated": { chatId: Id; message: Message };
  "message:deleted": { chatId: Id; messageId: Id; message?: Message };
  "message:reactions": { chatId: Id; messageId: Id; reactions: Reaction[] };
  "message:read": { chatId: Id; userId: Id };
  "typing:update": { chatId: Id; userId: Id; displayName: string; isTyping: boolean };
  "presence:update": { userId: Id; presence: Presence; lastSeenAt: Timestamp | null };
  "chat:created": { chat: Chat };
  "chat:updated": { chat: Chat };
  "chat:removed": { chatId: Id };
  "user:updated": { user: User; self: boolean };
  "session:revoked": { sessionId: Id | "all" };
}

/** Realtime events the client sends, by wire name, with their payloads. */
export interface ClientEvents {
  "chat:subscribe": { chatId: Id };
  "typing:set": { chatId: Id; isTyping: boolean };
  "message:read": { chatId: Id; seq: number };
  /** Keep-alive; the server does not answer it. */
  ping: undefined;
}
