import type { Rate } from "../config.ts";
import type { LimiterFactory } from "../cluster/limits.ts";
import { HttpError } from "./errors.ts";
import type { Wording } from "../texts/catalogue.ts";

export interface UserRate {
  /** Counts one action of the user, or refuses it with 429 and the wait in `Retry-After`. */
  spend(userId: string): Promise<void>;
}

/** A per-user limit on one kind of action (`name` keeps its counts apart); a rate of 0 actions means no limit. */
export function userRate(limiters: LimiterFactory, name: string, rate: Rate, wording: Wording): UserRate {
  if (rate.max === 0) return { spend: () => Promise.resolve() };
  const limiter = limiters(`rate:${name}`, rate.max, rate.windowSec * 1000);
  return {
    async spend(userId) {
      if ((await limiter.take(userId)) === null) throw new HttpError(429, wording, "RATE_LIMITED", await limiter.retryAfterSec(userId));
    },
  };
}
