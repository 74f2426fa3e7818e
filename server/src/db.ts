import Database from "better-sqlite3";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";

export type Db = Database.Database;

// Times are stored as milliseconds since the epoch; records turn them into ISO texts.
const SCHEMA = `
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  username TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  bio TEXT,
  avatar_url TEXT,
  theme TEXT NOT NULL DEFAULT 'system',
  text_scale REAL NOT NULL DEFAULT 1,
  notify_messages INTEGER NOT NULL DEFAULT 1,
  notify_sound INTEGER NOT NULL DEFAULT 1,
  read_receipts INTEGER NOT NULL DEFAULT 1,
  presence_privacy TEXT NOT NULL DEFAULT 'everyone',
  last_seen_privacy TEXT NOT NULL DEFAULT 'everyone',
  language TEXT NOT NULL DEFAULT 'ru',
  last_seen_at INTEGER,
  created_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS pending_registrations (
  email TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  display_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  code_expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_name TEXT NOT NULL,
  platform TEXT NOT NULL,
  remember INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);

CREATE TABLE IF NOT EXISTS refresh_tokens (
  hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  rotated_at INTEGER
);
CREATE INDEX IF NOT EXISTS refresh_tokens_session ON refresh_tokens(session_id);

CREATE TABLE IF NOT EXISTS password_resets (
  hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS blocks (
  blocker_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  blocked_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (blocker_id, blocked_id)
);

CREATE TABLE IF NOT EXISTS chats (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  title TEXT,
  description TEXT,
  avatar_url TEXT,
  direct_key TEXT UNIQUE,
  last_seq INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_activity_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS chat_members (
  chat_id TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  joined_at INTEGER NOT NULL,
  last_read_seq INTEGER NOT NULL DEFAULT 0,
  cleared_seq INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  muted INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (chat_id, user_id)
);
CREATE INDEX IF NOT EXISTS chat_members_user ON chat_members(user_id);

CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY,
  chat_id TEXT NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  sender_id TEXT NOT NULL,
  sender_name TEXT NOT NULL,
  type TEXT NOT NULL,
  text TEXT,
  client_id TEXT NOT NULL,
  reply_to_id TEXT,
  forwarded_from TEXT,
  system INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  edited_at INTEGER,
  deleted_at INTEGER,
  pinned_at INTEGER,
  UNIQUE (chat_id, seq)
);
CREATE UNIQUE INDEX IF NOT EXISTS messages_client ON messages(sender_id, client_id) WHERE system = 0;

CREATE TABLE IF NOT EXISTS hidden_messages (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  PRIMARY KEY (user_id, message_id)
);

CREATE TABLE IF NOT EXISTS files (
  id TEXT PRIMARY KEY,
  storage_key TEXT NOT NULL UNIQUE,
  uploader_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  chat_id TEXT,
  message_id TEXT REFERENCES messages(id) ON DELETE SET NULL,
  position INTEGER NOT NULL DEFAULT 0,
  kind TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  file_name TEXT NOT NULL,
  size INTEGER NOT NULL,
  duration_sec REAL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS files_message ON files(message_id);
CREATE INDEX IF NOT EXISTS files_uploader ON files(uploader_id);

-- Written and rolled back by the start-up and health checks: proof that the file takes writes.
CREATE TABLE IF NOT EXISTS write_check (id INTEGER PRIMARY KEY);

CREATE TABLE IF NOT EXISTS reactions (
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL,
  emoji TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (message_id, user_id, emoji)
);
`;

export const DATABASE_FILE = "ombrix.sqlite";

export interface OpenedDatabase {
  db: Db;
  /** The file did not exist before: the server starts with no data. */
  created: boolean;
}

/**
 * Opens the data folder's database and refuses to go on with one that cannot serve: unreadable,
 * damaged or read-only. Every failure names the file, so a mistyped or broken folder is obvious.
 */
export function openDatabase(dataDir: string): OpenedDatabase {
  const path = join(dataDir, DATABASE_FILE);
  const fail = (what: string, error?: unknown): Error =>
    new Error(`database ${path} ${what}${error === undefined ? "" : `: ${error instanceof Error ? error.message : String(error)}`}`);
  try {
    mkdirSync(dataDir, { recursive: true });
  } catch (error) {
    throw fail("cannot be created", error);
  }
  const created = !existsSync(path);
  let db: Db;
  try {
    db = new Database(path);
  } catch (error) {
    throw fail("cannot be opened", error);
  }
  try {
    db.pragma("journal_mode = WAL");
    db.pragma("synchronous = NORMAL");
    db.pragma("foreign_keys = ON");
    db.pragma("busy_timeout = 5000");
    // Case-insensitive search beyond ASCII (Cyrillic included).
    db.function("ulower", { deterministic: true }, (value: unknown) => (typeof value === "string" ? value.toLowerCase() : value));
    db.exec(SCHEMA);
  } catch (error) {
    db.close();
    throw fail("cannot be used", error);
  }
  const damage = integrityProblem(db);
  if (damage) {
    db.close();
    throw fail(`is damaged (${damage}); stop the server and restore the file from a backup`);
  }
  try {
    checkWritable(db);
  } catch (error) {
    db.close();
    throw fail("is read-only (check the permissions of the file, its -wal and -shm files and the folder)", error);
  }
  return { db, created };
}

/** What a quick structural check of every page found, or null when the file is sound. */
function integrityProblem(db: Db): string | null {
  let rows: Array<{ quick_check: string }>;
  try {
    rows = db.pragma("quick_check") as Array<{ quick_check: string }>;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  const problems = rows.map((row) => row.quick_check).filter((line) => line !== "ok");
  return problems.length === 0 ? null : problems.slice(0, 3).join("; ");
}

const ROLLBACK = Symbol("rollback");

/** A write in a transaction that is then rolled back: throws when the file does not take writes. */
function checkWritable(db: Db): void {
  try {
    db.transaction(() => {
      db.prepare("INSERT INTO write_check (id) VALUES (1)").run();
      throw ROLLBACK;
    })();
  } catch (error) {
    if (error !== ROLLBACK) throw error;
  }
}

/** The database answers reads and takes writes. */
export function databaseAnswers(db: Db): boolean {
  try {
    checkWritable(db);
    return true;
  } catch {
    return false;
  }
}
