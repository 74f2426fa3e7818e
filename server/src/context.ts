import type { ServerConfig } from "./config.ts";
import type { Repos, Storage } from "./storage/index.ts";
import type { AccessTokens } from "./auth/tokens.ts";
import type { PasswordHasher } from "./auth/passwords.ts";
import type { SessionCache } from "./auth/session-cache.ts";
import type { Mailer } from "./mail/mailer.ts";
import type { Metrics } from "./metrics.ts";
import type { LimiterFactory } from "./cluster/limits.ts";
import type { FileStore } from "./files/store.ts";
import { Events, type Hub } from "./events.ts";

/** What every service needs: one per running server. */
export interface Ctx {
  config: ServerConfig;
  storage: Storage;
  /** Uploaded files. */
  files: FileStore;
  tokens: AccessTokens;
  /** Verified access tokens of live sessions; ending a session must forget its entries. */
  sessionCache: SessionCache;
  passwords: PasswordHasher;
  mailer: Mailer;
  hub: Hub;
  /** Sliding-window limits, shared by every instance of a cluster. */
  limiters: LimiterFactory;
  metrics: Metrics;
  log(line: string): void;
  /**
   * One unit of work: one transaction, and the events it recorded sent once it has committed.
   * `work` awaits nothing but the repositories.
   */
  unit<T>(work: (repos: Repos, events: Events) => Promise<T>): Promise<T>;
}

export function unitRunner(storage: Storage, hub: Hub, metrics: Metrics | null): Ctx["unit"] {
  // A unit the storage repeats starts with no events: only the attempt that committed records any.
  if (!metrics) {
    return async <T>(work: (repos: Repos, events: Events) => Promise<T>) => {
      let events = new Events();
      let delivered: Promise<void> | undefined;
      const value = await storage.tx(
        (repos) => work(repos, (events = new Events())),
        () => void (delivered = events.deliver(hub)),
      );
      if (delivered) await delivered;
      return value;
    };
  }
  // Timed from the moment the unit's turn comes (not while it waits in the queue) to its commit or rollback.
  return async <T>(work: (repos: Repos, events: Events) => Promise<T>) => {
    let events = new Events();
    let started = 0;
    let delivered: Promise<void> | undefined;
    const took = () => metrics.transaction((performance.now() - started) / 1000);
    try {
      const value = await storage.tx(
        (repos) => {
          started = performance.now();
          return work(repos, (events = new Events()));
        },
        () => {
          took();
          started = 0;
          delivered = events.deliver(hub);
        },
      );
      if (delivered) await delivered;
      return value;
    } catch (error) {
      if (started) took();
      throw error;
    }
  };
}
