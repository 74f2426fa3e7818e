import type { Rate } from "../config.ts";
import { HttpError } from "./errors.ts";
import { RateLimiter } from "./limiter.ts";
import type { Wording } from "../texts/catalogue.ts";

export interface UserRate {
  /** Counts one action of the user, or refuses it with 429 and the wait in `Retry-After`. */
  spend(userId: string): void;
}

/** A per-user limit on one kind of action; a rate of 0 actions means no limit. */
export function userRate(rate: Rate, wording: Wording): UserRate {
  if (rate.max === 0) return { spend: () => {} };
  const limiter = new RateLimiter(rate.max, rate.windowSec * 1000);
  return {
    spend(userId) {
      if (limiter.take(userId) === null) throw new HttpError(429, wording, "RATE_LIMITED", limiter.retryAfterSec(userId));
    },
  };
}
