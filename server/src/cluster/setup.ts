// What an instance of a cluster adds to a server: the broker link, the Socket.IO adapter over it, and
// limits and presence kept in Redis. Loaded only when a broker is configured (its client is large).
import type { Server } from "socket.io";
import type { SessionCache } from "../auth/session-cache.ts";
import { connectBroker, type Broker } from "./broker.ts";
import { redisLimiters, type LimiterFactory } from "./limits.ts";
import { clusterPresence, type Presence } from "./presence.ts";

export interface ClusterLinks {
  broker: Broker;
  limiters: LimiterFactory;
  presence: Presence;
  forgetting: { forgetEverywhere(sessionId: string): Promise<void> };
}

export async function joinCluster(
  io: Server,
  sessionCache: SessionCache,
  settings: { redisUrl: string; instanceName: string },
  log: { warn(error: unknown): void; error(error: unknown): void },
): Promise<ClusterLinks> {
  const broker = await connectBroker(settings.redisUrl, (error) => log.warn(error));
  const { createAdapter } = await import("@socket.io/redis-streams-adapter");
  io.adapter(createAdapter(broker.events, { streamName: "ombrix:socket.io" }));
  const presence = clusterPresence(broker, {
    instance: settings.instanceName,
    publish: (userId, online) => io.serverSideEmit("presence", userId, online),
    onError: (error) => log.error(error),
  });
  io.on("presence", (userId: unknown, online: unknown) => {
    if (typeof userId === "string") presence.heard(userId, online === true);
  });
  return {
    broker,
    limiters: redisLimiters(broker),
    presence,
    forgetting: clusterForgetting(io, sessionCache, (error) => log.error(error)),
  };
}

/** Forgetting sessions on every instance, through the adapter's messages between servers. */
function clusterForgetting(io: Server, cache: SessionCache, onError: (error: unknown) => void): ClusterLinks["forgetting"] {
  io.on("forget-session", (sessionId: unknown, ack?: () => void) => {
    if (typeof sessionId === "string") cache.forgetSession(sessionId);
    ack?.();
  });
  return {
    async forgetEverywhere(sessionId) {
      cache.forgetSession(sessionId);
      // While the link is down the others do not use their caches (and empty them when it returns).
      // An instance that died unannounced answers nothing: it is waited for a little only.
      let timer: NodeJS.Timeout | undefined;
      const late = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error("an instance did not confirm forgetting a session")), 3000);
      });
      try {
        await Promise.race([io.serverSideEmitWithAck("forget-session", sessionId), late]);
      } catch (error) {
        onError(error);
      } finally {
        clearTimeout(timer);
      }
    },
  };
}
