/**
 * Counts events per key in a sliding window; used against password guessing, mail flooding and
 * scripted floods. Checking and counting happen in one step, so requests that arrive together cannot
 * all pass the check before any of them is counted.
 */
export class RateLimiter {
  private readonly hits = new Map<string, number[]>();

  constructor(
    private readonly max: number,
    private readonly windowMs: number,
  ) {}

  /** Counts an event for `key` when it is under the limit and returns its ticket; null when it is not. */
  take(key: string, now = Date.now()): number | null {
    const list = this.recent(key, now);
    if (list.length >= this.max) return null;
    list.push(now);
    this.hits.set(key, list);
    if (this.hits.size > 10_000) this.prune(now);
    return now;
  }

  /** Takes back the event counted under `ticket` (it turned out not to count). */
  release(key: string, ticket: number): void {
    const list = this.hits.get(key);
    const at = list?.indexOf(ticket) ?? -1;
    if (list && at >= 0) list.splice(at, 1);
  }

  clear(key: string): void {
    this.hits.delete(key);
  }

  /** Whole seconds until `key` may act again (at least 1). */
  retryAfterSec(key: string, now = Date.now()): number {
    const oldest = this.recent(key, now)[0] ?? now;
    return Math.max(1, Math.ceil((oldest + this.windowMs - now) / 1000));
  }

  private recent(key: string, now: number): number[] {
    return (this.hits.get(key) ?? []).filter((t) => now - t < this.windowMs);
  }

  private prune(now: number): void {
    for (const [key, list] of this.hits) if (!list.some((t) => now - t < this.windowMs)) this.hits.delete(key);
  }
}
