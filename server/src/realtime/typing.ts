/**
 * Decides which typing signals reach the other members, per user and chat: a start at most once per
 * interval (clients repeat it every 1.5 s while typing), a stop only after a start that was passed on.
 * However fast a script sends, the others get at most two signals per interval.
 */
export class TypingThrottle {
  private readonly last = new Map<string, { startedAt: number; typing: boolean }>();

  constructor(private readonly intervalMs = 1000) {}

  admits(userId: string, chatId: string, isTyping: boolean, now = Date.now()): boolean {
    const key = `${userId}:${chatId}`;
    const entry = this.last.get(key);
    if (!isTyping) {
      if (!entry?.typing) return false;
      entry.typing = false;
      return true;
    }
    if (entry && now - entry.startedAt < this.intervalMs) return false;
    this.last.set(key, { startedAt: now, typing: true });
    if (this.last.size > 10_000) this.prune(now);
    return true;
  }

  // Receivers forget a typing signal after a few seconds; older entries decide nothing.
  private prune(now: number): void {
    for (const [key, entry] of this.last) if (now - entry.startedAt > 60_000) this.last.delete(key);
  }
}
