import type { Statement } from "better-sqlite3";
import type { ServerConfig } from "./config.ts";
import type { Db } from "./db.ts";
import type { AccessTokens } from "./auth/tokens.ts";
import type { PasswordHasher } from "./auth/passwords.ts";
import type { SessionCache } from "./auth/session-cache.ts";
import type { Mailer } from "./mail/mailer.ts";
import type { Hub } from "./realtime/hub.ts";

/** What every route and service needs: one per running server. */
export interface Ctx {
  config: ServerConfig;
  db: Db;
  tokens: AccessTokens;
  /** Verified access tokens of live sessions; ending a session must forget its entries. */
  sessionCache: SessionCache;
  passwords: PasswordHasher;
  mailer: Mailer;
  hub: Hub;
  log(line: string): void;
  /** Prepared statement cache: the same SQL text is compiled once. */
  sql<R = unknown>(text: string): Statement<unknown[], R>;
  /** Runs `fn` in one transaction (nested calls become savepoints). */
  tx<T>(fn: () => T): T;
}

export function transactionRunner(db: Db): Ctx["tx"] {
  // One transaction function for the whole server: creating one per call costs more than the work.
  const run = db.transaction((fn: () => unknown) => fn());
  return <T>(fn: () => T) => run(fn) as T;
}

export function statementCache(db: Db): Ctx["sql"] {
  const cache = new Map<string, Statement>();
  return <R>(text: string) => {
    let stmt = cache.get(text);
    if (!stmt) {
      stmt = db.prepare(text);
      cache.set(text, stmt);
    }
    return stmt as Statement<unknown[], R>;
  };
}
