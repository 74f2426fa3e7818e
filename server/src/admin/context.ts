// The services on a data folder without the HTTP server: what the account commands run on.
import { existsSync } from "node:fs";
import { loadConfig } from "../config.ts";
import { unitRunner, type Ctx } from "../context.ts";
import { databaseFile, openStorage } from "../storage/index.ts";
import { AccessTokens, signingSecret } from "../auth/tokens.ts";
import { passwordHasher } from "../auth/passwords.ts";
import { SessionCache } from "../auth/session-cache.ts";
import { createMailer } from "../mail/mailer.ts";
import { noMetrics } from "../metrics.ts";
import { localLimiters } from "../cluster/limits.ts";
import { folderFileStore } from "../files/store.ts";
import type { Hub } from "../events.ts";

/** No connections here: a running server learns of ended sessions from the database itself. */
const noHub: Hub = {
  isOnline: () => false,
  toUser() {},
  toChat() {},
  toChatPerUser() {},
  joinChat() {},
  leaveChat() {},
  endSession() {},
};

export async function withServices<T>(dataDir: string, env: NodeJS.ProcessEnv, work: (ctx: Ctx) => Promise<T>): Promise<T> {
  const config = { ...loadConfig(env), dataDir };
  // Account commands never make a data folder: a mistyped path must not look like an empty server.
  if (!config.databaseUrl && !existsSync(databaseFile(dataDir))) throw new Error(`database ${databaseFile(dataDir)} does not exist`);
  const storage = await openStorage(config);
  const ctx: Ctx = {
    config,
    storage,
    files: folderFileStore(config.dataDir),
    tokens: new AccessTokens(await signingSecret(config.signingSecret, dataDir, storage), config.accessTokenTtlSec),
    sessionCache: new SessionCache(),
    passwords: passwordHasher(config),
    mailer: createMailer(config, (line) => console.log(line)),
    hub: noHub,
    limiters: localLimiters,
    metrics: noMetrics,
    log: (line) => console.error(line),
    unit: unitRunner(storage, noHub, null),
  };
  try {
    return await work(ctx);
  } finally {
    await storage.close();
  }
}
