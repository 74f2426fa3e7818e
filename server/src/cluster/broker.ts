// The link to Redis, shared by every instance of a cluster: one client for our own commands and one for
// the Socket.IO adapter, and whether the link is up.
import { EventEmitter } from "node:events";
import type { createClient } from "redis";

export type RedisClient = ReturnType<typeof createClient>;

export interface Broker {
  /** Counters, presence, heartbeats. Fails at once while the link is down instead of queueing. */
  readonly commands: RedisClient;
  /** The adapter's client: it queues while the link is down and sends on reconnection. */
  readonly events: RedisClient;
  up(): boolean;
  /** "down" when the link breaks, "restored" when it is back after a break. */
  on(event: "down" | "restored", listener: () => void): void;
  close(): Promise<void>;
}

/**
 * Connects both clients; fails when Redis cannot be reached at start (a cluster instance without its
 * broker would serve a split view). Later breaks are retried for ever, every 100 ms growing to 2 s.
 */
export async function connectBroker(url: string, onError: (error: Error) => void): Promise<Broker> {
  // Loaded here: the client is large, and a server without a broker never needs it.
  const { createClient } = await import("redis");
  const options = {
    url,
    socket: { connectTimeout: 3000, reconnectStrategy: (retries: number) => Math.min(100 * 2 ** retries, 2000) },
  };
  const commands = createClient({ ...options, disableOfflineQueue: true });
  const events = createClient(options);
  const emitter = new EventEmitter();
  let up = false;
  let everUp = false;
  let lastError = "";
  // An unhandled "error" event would end the process; a failing link is reported once per kind of failure.
  const report = (error: Error) => {
    if (error.message !== lastError) onError(error);
    lastError = error.message;
  };
  events.on("error", report);
  const down = () => {
    if (!up) return;
    up = false;
    emitter.emit("down");
  };
  commands.on("error", (error: Error) => {
    report(error);
    down();
  });
  commands.on("reconnecting", down);
  commands.on("ready", () => {
    lastError = "";
    const wasUp = everUp;
    up = true;
    everUp = true;
    if (wasUp) emitter.emit("restored");
  });
  try {
    await Promise.all([commands.connect(), events.connect()]);
  } catch (error) {
    await Promise.allSettled([commands.destroy(), events.destroy()]);
    throw new Error(`Cannot reach Redis (OMBRIX_REDIS_URL): ${(error as Error).message}`);
  }
  return {
    commands,
    events,
    up: () => up && commands.isReady,
    on: (event, listener) => void emitter.on(event, listener),
    async close() {
      up = false;
      emitter.removeAllListeners();
      await Promise.allSettled([commands.close(), events.close()]);
    },
  };
}
