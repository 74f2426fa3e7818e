type AudioContextClass = typeof AudioContext;

function audioContextClass(): AudioContextClass | null {
  if (typeof window === "undefined") return null;
  const w = window as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

/** A short 660 Hz tone for a new message. Fails silently, like every other notification. */
export function playMessageSound(): void {
  const Context = audioContextClass();
  if (!Context) return;
  try {
    const ctx = new Context();
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.type = "sine";
    oscillator.frequency.value = 660;
    oscillator.connect(gain);
    gain.connect(ctx.destination);
    const t = ctx.currentTime;
    gain.gain.setValueAtTime(0.0001, t);
    gain.gain.exponentialRampToValueAtTime(0.05, t + 0.01);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.2);
    oscillator.onended = () => {
      ctx.close().catch(() => {});
    };
    oscillator.start(t);
    oscillator.stop(t + 0.22);
  } catch {
    // No sound, no error.
  }
}
