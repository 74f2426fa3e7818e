/** A chat's sequence number that a unit took: [chatId, seq]. */
export type Taken = readonly [string, number];

/**
 * Makes units' after-commit steps (their events) run in the order the units took the chats' sequence
 * numbers. The chat's row lock makes them commit in that order, but the commits' answers come back on
 * different connections and may be read the other way round; a message's event would then overtake the
 * one before it.
 */
export class SequenceOrder {
  /** Numbers taken by units of this server that have not ended yet, per chat. */
  private readonly open = new Map<string, Set<number>>();
  private readonly parked: Array<{ taken: readonly Taken[]; run: () => void }> = [];

  take(chatId: string, seq: number): void {
    let seqs = this.open.get(chatId);
    if (!seqs) this.open.set(chatId, (seqs = new Set()));
    seqs.add(seq);
  }

  /** A unit ended: `run` (its after-commit step, none after a rollback) once every earlier number of its chats has ended. */
  settle(taken: readonly Taken[], run?: () => void): void {
    for (const [chatId, seq] of taken) {
      const seqs = this.open.get(chatId);
      seqs?.delete(seq);
      if (seqs?.size === 0) this.open.delete(chatId);
    }
    if (run) {
      this.parked.push({ taken, run });
      this.parked.sort((a, b) => (a.taken[0]?.[1] ?? 0) - (b.taken[0]?.[1] ?? 0));
    }
    for (let i = 0; i < this.parked.length; ) {
      const entry = this.parked[i]!;
      if (!this.earlierOpen(entry.taken)) {
        this.parked.splice(i, 1);
        entry.run();
        i = 0;
      } else i += 1;
    }
  }

  private earlierOpen(taken: readonly Taken[]): boolean {
    return taken.some(([chatId, seq]) => [...(this.open.get(chatId) ?? [])].some((other) => other < seq));
  }
}
