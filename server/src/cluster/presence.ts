// Who is online: a user is online while any instance holds one of their sockets.
import { OnlineCounter } from "../realtime/hub.ts";
import type { Broker } from "./broker.ts";
import { KEY_PREFIX } from "./keys.ts";

/** Users whose presence changed as seen by every instance together. */
export interface PresenceChanges {
  online: string[];
  offline: string[];
}

export interface Presence {
  isOnline(userId: string): boolean;
  /** A socket of the user opened here; true when the user was offline everywhere until now. */
  opened(userId: string): Promise<boolean>;
  /** A socket of the user closed here; true when it was the user's last one anywhere. */
  closed(userId: string): Promise<boolean>;
  /**
   * Changes this instance found without a socket opening or closing here (an instance that died, a
   * broker that lost its memory); they are announced like the others.
   */
  onChanges(listener: (changes: PresenceChanges) => void): void;
  close(): Promise<void>;
}

/** One process: the counts of its own sockets. */
export function localPresence(): Presence {
  const online = new OnlineCounter();
  return {
    isOnline: (userId) => online.has(userId),
    opened: (userId) => Promise.resolve(online.add(userId)),
    closed: (userId) => Promise.resolve(online.remove(userId)),
    onChanges: () => {},
    close: () => Promise.resolve(),
  };
}

const INSTANCES = `${KEY_PREFIX}instances`;
const ONLINE = `${KEY_PREFIX}online`;
const usersOf = (instance: string) => `${KEY_PREFIX}presence:${instance}`;

// KEYS: this instance's set, the count per user of instances holding them. ARGV: the user.
// Returns the user's new count, or -1 when this instance already held them.
const OPENED = `
if redis.call('SADD', KEYS[1], ARGV[1]) == 0 then return -1 end
return redis.call('HINCRBY', KEYS[2], ARGV[1], 1)`;
const CLOSED = `
if redis.call('SREM', KEYS[1], ARGV[1]) == 0 then return -1 end
local n = redis.call('HINCRBY', KEYS[2], ARGV[1], -1)
if n <= 0 then redis.call('HDEL', KEYS[2], ARGV[1]) end
return n`;
// Makes this instance's set what ARGV lists; returns {users now online, users now offline}.
const RECONCILE = `
local want = {}
for _, u in ipairs(ARGV) do want[u] = true end
local online, offline = {}, {}
for _, u in ipairs(redis.call('SMEMBERS', KEYS[1])) do
  if not want[u] then
    redis.call('SREM', KEYS[1], u)
    local n = redis.call('HINCRBY', KEYS[2], u, -1)
    if n <= 0 then redis.call('HDEL', KEYS[2], u); table.insert(offline, u) end
  end
end
for _, u in ipairs(ARGV) do
  if redis.call('SADD', KEYS[1], u) == 1 and redis.call('HINCRBY', KEYS[2], u, 1) == 1 then table.insert(online, u) end
end
return {online, offline}`;
// KEYS: the instance list, the counts. ARGV: the moment before which a heartbeat is too old, the key
// prefix of the instances' sets. Drops the silent instances; returns the users nobody holds any more.
const REAP = `
local offline = {}
for _, dead in ipairs(redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', ARGV[1])) do
  local set = ARGV[2] .. dead
  for _, u in ipairs(redis.call('SMEMBERS', set)) do
    local n = redis.call('HINCRBY', KEYS[2], u, -1)
    if n <= 0 then redis.call('HDEL', KEYS[2], u); table.insert(offline, u) end
  end
  redis.call('DEL', set)
  redis.call('ZREM', KEYS[1], dead)
end
return offline`;

export interface ClusterPresenceOptions {
  instance: string;
  heartbeatMs?: number;
  /** An instance silent this long is taken for dead and its users for gone. */
  timeoutMs?: number;
  /** Tells the other instances that a user came or went, so their `isOnline` follows. */
  publish(userId: string, online: boolean): void;
  onError(error: unknown): void;
}

/**
 * Presence kept in Redis: each instance lists the users it holds, beside a count per user of the
 * instances holding them, both changed by atomic scripts. Each instance beats a heartbeat; one that
 * stops (killed, cut off) is dropped by whichever instance notices first, and its users go offline
 * unless another instance holds them. `isOnline` is answered from a copy kept current by the others'
 * announcements and read again after every break of the link.
 */
export function clusterPresence(broker: Broker, options: ClusterPresenceOptions): Presence & { heard(userId: string, online: boolean): void } {
  const { instance, heartbeatMs = 2000, timeoutMs = 10_000 } = options;
  const local = new OnlineCounter();
  const here = new Set<string>();
  const everywhere = new Set<string>();
  const listeners: Array<(changes: PresenceChanges) => void> = [];
  const mine = usersOf(instance);
  const redis = broker.commands;

  const announce = (changes: PresenceChanges) => {
    for (const id of changes.online) everywhere.add(id);
    for (const id of changes.offline) everywhere.delete(id);
    for (const id of [...changes.online, ...changes.offline]) options.publish(id, everywhere.has(id));
    if (changes.online.length + changes.offline.length > 0) for (const listener of listeners) listener(changes);
  };
  const reload = async () => {
    const ids = await redis.hKeys(ONLINE);
    everywhere.clear();
    for (const id of ids) everywhere.add(id);
    for (const id of here) everywhere.add(id);
  };
  /** Makes Redis hold exactly this instance's users (after a break, or when others took it for dead). */
  const reconcile = async () => {
    const [online, offline] = (await redis.eval(RECONCILE, { keys: [mine, ONLINE], arguments: [...here] })) as [string[], string[]];
    await reload();
    announce({ online, offline });
  };
  const beat = async () => {
    const now = Date.now();
    // Readded: the others dropped this instance (a pause, a broken link) or Redis lost its memory.
    const added = await redis.zAdd(INSTANCES, { score: now, value: instance });
    if (added === 1) await reconcile();
    const offline = (await redis.eval(REAP, { keys: [INSTANCES, ONLINE], arguments: [String(now - timeoutMs), `${KEY_PREFIX}presence:`] })) as string[];
    announce({ online: [], offline });
  };
  let beating = Promise.resolve();
  const tick = () => {
    if (!broker.up()) return;
    beating = beating.then(beat).catch(options.onError);
  };
  const timer = setInterval(tick, heartbeatMs);
  timer.unref();
  broker.on("restored", tick);
  void redis.zRem(INSTANCES, instance).catch(options.onError).then(tick);

  const step = async (script: string, userId: string): Promise<number | null> => {
    if (!broker.up()) return null;
    try {
      return Number(await redis.eval(script, { keys: [mine, ONLINE], arguments: [userId] }));
    } catch (error) {
      options.onError(error);
      return null;
    }
  };

  return {
    isOnline: (userId) => everywhere.has(userId) || here.has(userId),
    async opened(userId) {
      if (!local.add(userId)) return false;
      here.add(userId);
      // Without the broker each instance answers for itself; the next heartbeat reconciles.
      const count = await step(OPENED, userId);
      const first = count === null || count === 1;
      if (first) {
        everywhere.add(userId);
        options.publish(userId, true);
      }
      return first;
    },
    async closed(userId) {
      if (!local.remove(userId)) return false;
      here.delete(userId);
      const count = await step(CLOSED, userId);
      const last = count === null || count === 0;
      if (last) {
        everywhere.delete(userId);
        options.publish(userId, false);
      }
      return last;
    },
    heard(userId, online) {
      if (online) everywhere.add(userId);
      else if (!here.has(userId)) everywhere.delete(userId);
    },
    onChanges: (listener) => void listeners.push(listener),
    async close() {
      clearInterval(timer);
      await beating;
      if (!broker.up()) return;
      // A goodbye: the users only this instance held go offline now rather than after the timeout.
      here.clear();
      await reconcile().catch(options.onError);
      await redis.zRem(INSTANCES, instance).catch(options.onError);
    },
  };
}
