import type { Id } from "@ombrix/protocol";

/** "Still typing" is repeated at most this often… */
export const TYPING_REPEAT_MS = 1500;
/** …and "stopped" follows this long after the last keystroke. */
export const TYPING_IDLE_MS = 2500;

export interface TypingClock {
  now: () => number;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

const realClock: TypingClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The rhythm of typing signals for one composer. */
export class TypingSignal {
  private lastTrue: number | null = null;
  private idle: { handle: unknown; chatId: Id } | null = null;

  constructor(
    private readonly emit: (chatId: Id, isTyping: boolean) => void,
    private readonly clock: TypingClock = realClock,
  ) {}

  keystroke(chatId: Id): void {
    const now = this.clock.now();
    if (this.lastTrue === null || now - this.lastTrue > TYPING_REPEAT_MS) {
      this.emit(chatId, true);
      this.lastTrue = now;
    }
    if (this.idle) this.clock.clearTimeout(this.idle.handle);
    const handle = this.clock.setTimeout(() => this.stop(), TYPING_IDLE_MS);
    this.idle = { handle, chatId };
  }

  /** Ends a signal in progress at once (the idle timer's work, done early when the composer goes). */
  stop(): void {
    const idle = this.idle;
    if (!idle) return;
    this.clock.clearTimeout(idle.handle);
    this.idle = null;
    this.lastTrue = null;
    this.emit(idle.chatId, false);
  }
}
