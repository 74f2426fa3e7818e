// The storage as the rest of the server sees it: one repository per aggregate, reached only inside a
// unit of work. Every method is asynchronous so that a database with a network in between can stand
// behind the same interfaces.
import type {
  ChatRow,
  FileRow,
  MemberUserRow,
  MembershipRow,
  MessageRow,
  PendingRow,
  ReactionRow,
  ReaderRow,
  RefreshRow,
  SessionRow,
  UserRow,
  Viewing,
} from "./rows.ts";

export type NewUser = Pick<UserRow, "id" | "email" | "username" | "display_name" | "password_hash" | "created_at">;
export type UserSettings = Partial<
  Pick<UserRow, "theme" | "text_scale" | "notify_messages" | "notify_sound" | "read_receipts" | "presence_privacy" | "last_seen_privacy" | "language">
>;

export interface UsersRepo {
  byId(id: string): Promise<UserRow | undefined>;
  byIds(ids: readonly string[]): Promise<UserRow[]>;
  byEmail(email: string): Promise<UserRow | undefined>;
  byUsername(username: string): Promise<UserRow | undefined>;
  insert(user: NewUser): Promise<void>;
  /** Fields left undefined keep their value. */
  updateProfile(id: string, fields: { username?: string; display_name?: string; bio?: string | null }): Promise<void>;
  updateSettings(id: string, settings: UserSettings): Promise<void>;
  setAvatar(id: string, url: string | null): Promise<void>;
  setPassword(id: string, passwordHash: string): Promise<void>;
  /** Disables the account from `at`, or enables it again with null. */
  setDisabled(id: string, at: number | null): Promise<void>;
  setLastSeen(id: string, at: number): Promise<void>;
  /** Removes the account with its sessions, memberships, reactions, uploads and own messages. */
  delete(id: string): Promise<void>;
  /** By username or display name (case-insensitive), best matches first. */
  search(viewerId: string, query: string, limit: number): Promise<UserRow[]>;
  /** Everyone who shares at least one chat with the user. */
  contactsOf(userId: string): Promise<string[]>;
  /** The people the user shares a direct chat with. */
  directPeersOf(userId: string): Promise<string[]>;
  /** The people each of `userIds` shares a direct chat with, as "a:b" keys (a < b) of pairs inside the set. */
  directPairsAmong(userIds: readonly string[]): Promise<Set<string>>;

  block(blockerId: string, blockedId: string, at: number): Promise<void>;
  unblock(blockerId: string, blockedId: string): Promise<void>;
  /** Blocks between the given people, as "blocker:blocked" keys. */
  blocksAmong(userIds: readonly string[]): Promise<Set<string>>;
  blockedBy(blockerId: string): Promise<UserRow[]>;

  pendingSignUp(email: string, createdAfter: number): Promise<PendingRow | undefined>;
  /** Starts a sign-up unless one younger than `replaceBefore` holds the address; false when one does. */
  startSignUp(row: Omit<PendingRow, "code_hash" | "code_expires_at" | "attempts">, replaceBefore: number): Promise<boolean>;
  /** New names for a waiting sign-up, only while it still has this password; false when it changed. */
  renameSignUp(email: string, passwordHash: string, username: string, displayName: string): Promise<boolean>;
  setSignUpCode(email: string, codeHash: string, expiresAt: number): Promise<void>;
  countSignUpAttempt(email: string): Promise<void>;
  deleteSignUp(email: string): Promise<void>;
  /** Takes back the sign-up under `email` only while it still has this password. */
  withdrawSignUp(email: string, passwordHash: string): Promise<void>;
}

export interface SessionsRepo {
  insert(session: SessionRow): Promise<void>;
  byId(id: string): Promise<SessionRow | undefined>;
  ofUser(userId: string): Promise<SessionRow[]>;
  delete(id: string): Promise<void>;
  touch(id: string, at: number): Promise<void>;

  insertRefresh(row: Omit<RefreshRow, "rotated_at">): Promise<void>;
  /** The token, held for this unit: a concurrent unit rotating the same token waits for this one to end. */
  refreshByHash(hash: string): Promise<RefreshRow | undefined>;
  markRotated(hash: string, at: number): Promise<void>;
  /** Forgets the session's refresh tokens that have expired. */
  dropExpiredRefresh(sessionId: string, now: number): Promise<void>;

  /** The user's one open password reset (an earlier one is replaced). */
  replaceReset(userId: string, hash: string, expiresAt: number): Promise<void>;
  resetByHash(hash: string): Promise<{ user_id: string; expires_at: number } | undefined>;
  deleteResets(userId: string): Promise<void>;
}

export interface ChatsRepo {
  byId(id: string): Promise<ChatRow | undefined>;
  byIds(ids: readonly string[]): Promise<ChatRow[]>;
  directByKey(key: string): Promise<ChatRow | undefined>;
  insert(chat: Omit<ChatRow, "last_seq">): Promise<void>;
  /** Fields left undefined keep their value. */
  update(id: string, fields: { title?: string; description?: string | null; avatar_url?: string }): Promise<void>;
  /** Removes the chat with its members, messages and file records. */
  delete(id: string): Promise<void>;

  membership(chatId: string, userId: string): Promise<MembershipRow | undefined>;
  memberships(viewings: readonly Viewing[]): Promise<MembershipRow[]>;
  membersOf(chatId: string): Promise<MembershipRow[]>;
  /** The user's memberships with their chats; `archived` undefined means all, hidden ones included. */
  listForUser(userId: string, filter?: { archived: boolean }): Promise<Array<ChatRow & MembershipRow>>;
  /** Members with their accounts, for member lists. */
  memberUsers(chatIds: readonly string[]): Promise<MemberUserRow[]>;
  memberCounts(chatIds: readonly string[]): Promise<Map<string, number>>;
  /** Unread messages per membership (keyed "chatId:userId"). */
  unreadCounts(viewings: readonly Viewing[]): Promise<Map<string, number>>;

  addMember(row: Pick<MembershipRow, "chat_id" | "user_id" | "role" | "joined_at" | "cleared_seq">): Promise<void>;
  removeMember(chatId: string, userId: string): Promise<void>;
  setRole(chatId: string, userId: string, role: MembershipRow["role"]): Promise<void>;
  /** Fields left undefined keep their value. */
  setPreferences(chatId: string, userId: string, prefs: { pinned?: boolean; muted?: boolean; archived?: boolean }): Promise<void>;
  /** The member's read mark moves to `seq` unless it is already there or beyond. */
  advanceReadMark(chatId: string, userId: string, seq: number): Promise<void>;
  /** A deleted direct chat: hidden for the member with its history up to `seq`. */
  hideFor(chatId: string, userId: string, seq: number): Promise<void>;
  showFor(chatId: string, userId: string): Promise<void>;
}

export type NewMessage = Omit<MessageRow, "seq" | "edited_at" | "deleted_at" | "pinned_at">;

export interface MessagesRepo {
  byId(id: string): Promise<MessageRow | undefined>;
  byIds(ids: readonly string[]): Promise<MessageRow[]>;
  bySenderClientId(senderId: string, clientId: string): Promise<MessageRow | undefined>;
  /**
   * Stores a message under its chat's next `seq` (taken from the chat, which the message makes newest
   * at its `created_at`), attaches the files in order, moves the sender's read mark to it (not for
   * system notices), and shows the chat again to members who had hidden it. One write, whatever it
   * involves. Returns the stored row and the members it was shown to again.
   */
  append(message: NewMessage, attachmentIds: readonly string[]): Promise<{ row: MessageRow; revealedFor: string[] }>;
  edit(id: string, text: string, at: number): Promise<void>;
  /** Leaves a tombstone: no text, no pin, no reactions, no file records. */
  deleteForEveryone(id: string, at: number): Promise<void>;
  setPinned(id: string, at: number | null): Promise<void>;
  renameSender(senderId: string, name: string): Promise<void>;
  /** Messages the user sent (not system notices). */
  sentBy(userId: string): Promise<Array<Pick<MessageRow, "id" | "chat_id">>>;

  /** A page of what the viewer sees: `seq` in (after, before), newest first or (`forward`) oldest first. */
  page(q: { chatId: string; viewerId: string; after: number; before: number; limit: number; forward: boolean }): Promise<MessageRow[]>;
  anyVisible(q: { chatId: string; viewerId: string; after: number; before: number }): Promise<boolean>;
  pinned(chatId: string, viewerId: string, after: number): Promise<MessageRow[]>;
  search(q: { viewerId: string; pattern: string; chatId: string | null; limit: number }): Promise<MessageRow[]>;
  /** The newest message each membership sees (keyed "chatId:userId"). */
  lastVisible(viewings: readonly Viewing[]): Promise<Map<string, MessageRow>>;
  /** Which of the viewers have hidden the message for themselves. */
  hiddenFor(messageId: string): Promise<Set<string>>;
  hideFor(userId: string, messageId: string): Promise<void>;

  reactionsOf(messageIds: readonly string[]): Promise<ReactionRow[]>;
  /** Takes back the reaction if it was there, else adds it. */
  toggleReaction(messageId: string, userId: string, emoji: string, at: number): Promise<void>;
  /** Read marks of the members who share read receipts. */
  readersOf(chatIds: readonly string[]): Promise<ReaderRow[]>;
}

export interface FilesRepo {
  insert(row: FileRow): Promise<void>;
  byId(id: string): Promise<FileRow | undefined>;
  byKey(storageKey: string): Promise<FileRow | undefined>;
  ofMessages(messageIds: readonly string[]): Promise<FileRow[]>;
  /** The chat's files in messages the viewer sees, newest message first. */
  mediaOf(chatId: string, viewerId: string, after: number): Promise<FileRow[]>;
  attach(fileId: string, messageId: string, chatId: string, position: number): Promise<void>;
  keysOfMessage(messageId: string): Promise<string[]>;
  keysOfChat(chatId: string): Promise<string[]>;
  keysOfUploader(userId: string): Promise<string[]>;
  /** Bytes the user uploaded since `since`. */
  uploadedSince(userId: string, since: number): Promise<number>;
  /** Uploads never sent and not used as an avatar, older than `before`. */
  abandoned(before: number): Promise<Array<Pick<FileRow, "id" | "storage_key">>>;
  deleteMany(ids: readonly string[]): Promise<void>;
  keyKnown(storageKey: string): Promise<boolean>;
}

export interface Repos {
  users: UsersRepo;
  sessions: SessionsRepo;
  chats: ChatsRepo;
  messages: MessagesRepo;
  files: FilesRepo;
}

/** Runs after the unit's commit (on SQLite before any later unit starts, so events leave in commit order). */
export type AfterCommit<T> = (value: T) => void;

export interface Storage {
  readonly kind: "sqlite" | "postgres";
  /**
   * One unit of work: `work` sees the repositories inside one transaction, committed when it resolves and
   * rolled back when it throws. `work` must await nothing but the repositories (a slow step such as a
   * password hash or a file copy belongs before or after it), must not start another unit, and may run
   * more than once: a database with concurrent writers repeats a unit that collided with another one
   * (a unique key taken meanwhile, a deadlock), so that its checks see the other's result. Only what
   * `work` returns, or a throw, counts.
   */
  tx<T>(work: (repos: Repos) => Promise<T>, afterCommit?: AfterCommit<T>): Promise<T>;
  /**
   * Runs `work` while no other server on this database runs work under the same name; when one does,
   * waits for it (`wait`) or returns undefined at once. One server alone runs it straight away.
   */
  exclusive<T>(name: string, work: () => Promise<T>, opts: { wait: boolean }): Promise<T | undefined>;
  /**
   * A value every server on this database shares, made by `make` when none is kept yet (the first to
   * keep one wins). Null where the database belongs to one server (SQLite keeps such values in the data folder).
   */
  sharedValue(name: string, make: () => string): Promise<string | null>;
  /** Whether another process (the administration command) wrote since the last call. */
  changedElsewhere(): boolean;
  /** The database answers reads and takes writes (for the health check). */
  answers(): Promise<boolean>;
  /** The database did not exist and was made empty at this start. */
  readonly created: boolean;
  close(): Promise<void>;
}
