type AudioContextClass = typeof AudioContext;

function audioContextClass(): AudioContextClass | null {
  if (typeof window === "undefined") return null;
  const w = window as unknown as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

// Engines start an audio context suspended until the person has clicked or typed in the page, and
// every context holds an output stream. So the page keeps one, resumes it on a gesture, and plays
// into it only while it runs: a tone into a suspended context would never end and never be freed.
const GESTURES = ["pointerdown", "pointerup", "click", "keydown", "touchend"] as const;
// The tone lasts 0.22 s; past this its nodes go even when the engine never reports the end.
const RELEASE_AFTER_MS = 1000;

let shared: AudioContext | null = null;
let listening = false;

function resumeOnGesture(): void {
  if (shared && shared.state !== "running" && shared.state !== "closed") shared.resume().catch(() => {});
}

function listenForGestures(): void {
  if (listening) return;
  listening = true;
  for (const name of GESTURES) window.addEventListener(name, resumeOnGesture, { capture: true, passive: true });
}

/** The page's one audio context, made on first use; a closed one is replaced. */
function pageContext(): AudioContext | null {
  if (shared && shared.state !== "closed") return shared;
  const Context = audioContextClass();
  if (!Context) return null;
  shared = new Context();
  listenForGestures();
  return shared;
}

function playTone(ctx: AudioContext): void {
  const oscillator = ctx.createOscillator();
  const gain = ctx.createGain();
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    clearTimeout(timer);
    oscillator.onended = null;
    oscillator.disconnect();
    gain.disconnect();
  };
  const timer = setTimeout(release, RELEASE_AFTER_MS);
  oscillator.type = "sine";
  oscillator.frequency.value = 660;
  oscillator.connect(gain);
  gain.connect(ctx.destination);
  const t = ctx.currentTime;
  gain.gain.setValueAtTime(0.0001, t);
  gain.gain.exponentialRampToValueAtTime(0.05, t + 0.01);
  gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.2);
  oscillator.onended = release;
  try {
    oscillator.start(t);
    oscillator.stop(t + 0.22);
  } catch (error) {
    release();
    throw error;
  }
}

/**
 * A short 660 Hz tone for a new message. Fails silently, like every other notification; a tone
 * that cannot play now (no gesture yet, output suspended) is dropped rather than kept for later.
 */
export function playMessageSound(): void {
  try {
    const ctx = pageContext();
    if (ctx?.state === "running") playTone(ctx);
  } catch {
    // No sound, no error.
  }
}
