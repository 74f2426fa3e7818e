// Sliding-window limits (sign-in guesses, mails, per-user rates), counted in this process or, in a
// cluster, in Redis so that every instance counts against the same allowance.
import { randomBytes } from "node:crypto";
import { RateLimiter } from "../http/limiter.ts";
import type { Broker } from "./broker.ts";
import { KEY_PREFIX } from "./keys.ts";

export interface Limiter {
  /** Counts an event for `key` when it is under the limit and returns its ticket; null when it is not. */
  take(key: string): Promise<string | null>;
  /** Takes back the event counted under `ticket` (it turned out not to count). */
  release(key: string, ticket: string): Promise<void>;
  clear(key: string): Promise<void>;
  /** Whole seconds until `key` may act again (at least 1). */
  retryAfterSec(key: string): Promise<number>;
}

/** Makes the limiter called `name` (its counts are kept apart from every other one's). */
export type LimiterFactory = (name: string, max: number, windowMs: number) => Limiter;

export const localLimiters: LimiterFactory = (_name, max, windowMs) => {
  const limiter = new RateLimiter(max, windowMs);
  return {
    take: (key) => {
      const ticket = limiter.take(key);
      return Promise.resolve(ticket === null ? null : String(ticket));
    },
    release: (key, ticket) => Promise.resolve(limiter.release(key, Number(ticket))),
    clear: (key) => Promise.resolve(limiter.clear(key)),
    retryAfterSec: (key) => Promise.resolve(limiter.retryAfterSec(key)),
  };
};

// Redis's clock, so that instances whose clocks differ still share one window. Returns the ticket, or
// false when the window is full.
const TAKE = `
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local window = tonumber(ARGV[2])
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - window)
if redis.call('ZCARD', KEYS[1]) >= tonumber(ARGV[1]) then return false end
local ticket = now .. ':' .. ARGV[3]
redis.call('ZADD', KEYS[1], now, ticket)
redis.call('PEXPIRE', KEYS[1], window)
return ticket`;

const RETRY_AFTER = `
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local window = tonumber(ARGV[1])
local oldest = redis.call('ZRANGEBYSCORE', KEYS[1], now - window + 1, '+inf', 'WITHSCORES', 'LIMIT', 0, 1)
local from = now
if oldest[2] then from = tonumber(oldest[2]) end
return math.max(1, math.ceil((from + window - now) / 1000))`;

/**
 * Limits counted in Redis, each check-and-count one atomic script. While the link is down every instance
 * counts on its own (the same allowance each) rather than letting everything through or refusing it.
 */
export function redisLimiters(broker: Broker): LimiterFactory {
  return (name, max, windowMs) => {
    const fallback = localLimiters(name, max, windowMs);
    const key = (k: string) => `${KEY_PREFIX}limit:${name}:${k}`;
    const shared = async <T>(remote: () => Promise<T>, local: () => Promise<T>): Promise<T> => {
      if (!broker.up()) return local();
      try {
        return await remote();
      } catch {
        return local();
      }
    };
    return {
      take: (k) =>
        shared(
          async () => {
            const ticket = await broker.commands.eval(TAKE, { keys: [key(k)], arguments: [String(max), String(windowMs), randomBytes(6).toString("base64url")] });
            return typeof ticket === "string" ? `r:${ticket}` : null;
          },
          async () => {
            const ticket = await fallback.take(k);
            return ticket === null ? null : `l:${ticket}`;
          },
        ),
      async release(k, ticket) {
        if (ticket.startsWith("l:")) return fallback.release(k, ticket.slice(2));
        await shared(async () => void (await broker.commands.zRem(key(k), ticket.slice(2))), async () => {});
      },
      async clear(k) {
        await fallback.clear(k);
        await shared(async () => void (await broker.commands.del(key(k))), async () => {});
      },
      retryAfterSec: (k) =>
        shared(
          async () => Number(await broker.commands.eval(RETRY_AFTER, { keys: [key(k)], arguments: [String(windowMs)] })),
          () => fallback.retryAfterSec(k),
        ),
    };
  };
}
