/** What a verified access token says, and when its session was last read from the database. */
export interface CachedSession {
  userId: string;
  sessionId: string;
  /** When the token itself expires. */
  expiresAt: number;
  /** When the session row was last found in the database. */
  checkedAt: number;
  /** The session's `last_used_at` as last written. */
  lastUsedAt: number;
}

/**
 * Access tokens that passed the signature check, with their session, so that a busy client's requests
 * skip the HMAC and the session read. Ending a session must forget its entries at once (every path that
 * removes sessions does); an entry is also read again from the database after `ttlMs`, so a session
 * removed by any other means stops working within that time.
 */
export class SessionCache {
  private readonly entries = new Map<string, CachedSession>();
  private suspended = false;

  constructor(
    private readonly ttlMs = 10_000,
    private readonly maxEntries = 10_000,
  ) {}

  get(token: string, now: number): CachedSession | undefined {
    if (this.suspended) return undefined;
    const entry = this.entries.get(token);
    if (!entry) return undefined;
    if (entry.expiresAt <= now || now - entry.checkedAt > this.ttlMs) {
      this.entries.delete(token);
      return undefined;
    }
    return entry;
  }

  set(token: string, entry: CachedSession): void {
    if (this.suspended) return;
    if (this.entries.size >= this.maxEntries) this.prune(entry.checkedAt);
    this.entries.set(token, entry);
  }

  /** The sessions of the remembered tokens. */
  sessionIds(): Set<string> {
    return new Set([...this.entries.values()].map((e) => e.sessionId));
  }

  forgetSession(sessionId: string): void {
    for (const [token, entry] of this.entries) if (entry.sessionId === sessionId) this.entries.delete(token);
  }

  forgetUser(userId: string): void {
    for (const [token, entry] of this.entries) if (entry.userId === userId) this.entries.delete(token);
  }

  /**
   * Stops remembering (and forgets everything): while the link between instances is down, a session
   * ended elsewhere could not be forgotten here.
   */
  suspend(): void {
    this.suspended = true;
    this.entries.clear();
  }

  resume(): void {
    this.entries.clear();
    this.suspended = false;
  }

  private prune(now: number): void {
    for (const [token, entry] of this.entries) if (entry.expiresAt <= now || now - entry.checkedAt > this.ttlMs) this.entries.delete(token);
    // Still full (many live clients): start afresh rather than grow without bound.
    if (this.entries.size >= this.maxEntries) this.entries.clear();
  }
}
