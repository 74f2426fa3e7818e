import type { ServerConfig } from "./config.ts";
import type { Repos, Storage } from "./storage/index.ts";
import type { AccessTokens } from "./auth/tokens.ts";
import type { PasswordHasher } from "./auth/passwords.ts";
import type { SessionCache } from "./auth/session-cache.ts";
import type { Mailer } from "./mail/mailer.ts";
import { Events, type Hub } from "./events.ts";

/** What every service needs: one per running server. */
export interface Ctx {
  config: ServerConfig;
  storage: Storage;
  tokens: AccessTokens;
  /** Verified access tokens of live sessions; ending a session must forget its entries. */
  sessionCache: SessionCache;
  passwords: PasswordHasher;
  mailer: Mailer;
  hub: Hub;
  log(line: string): void;
  /**
   * One unit of work: one transaction, and the events it recorded sent once it has committed.
   * `work` awaits nothing but the repositories.
   */
  unit<T>(work: (repos: Repos, events: Events) => Promise<T>): Promise<T>;
}

export function unitRunner(storage: Storage, hub: Hub): Ctx["unit"] {
  return <T>(work: (repos: Repos, events: Events) => Promise<T>) => {
    const events = new Events();
    return storage.tx((repos) => work(repos, events), () => events.deliver(hub));
  };
}
