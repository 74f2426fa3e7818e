import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The module keeps the page's one audio context; each test loads it afresh.
async function loadSound() {
  vi.resetModules();
  return (await import("./sound")).playMessageSound;
}

/**
 * An audio context that starts in `initial` state and counts what is alive: contexts made and not
 * closed, nodes made and still connected. `resume()` only succeeds when `allowResume` is set, as an
 * engine allows it only within a gesture.
 */
function fakeAudio(initial: AudioContextState) {
  const log: string[] = [];
  const live = { contexts: 0, nodes: 0 };
  const oscillators: { onended: null | (() => void) }[] = [];
  const contexts: Ctx[] = [];
  let allowResume = false;
  const node = <T extends object>(extra: T) => {
    live.nodes += 1;
    let connected = true;
    return {
      ...extra,
      connect: vi.fn(),
      disconnect: () => {
        if (connected) live.nodes -= 1;
        connected = false;
      },
    };
  };
  class Ctx {
    state: AudioContextState = initial;
    currentTime = 0;
    destination = {};
    constructor() {
      live.contexts += 1;
      contexts.push(this);
    }
    createOscillator() {
      const osc = node({
        type: "",
        frequency: { value: 0 },
        onended: null as null | (() => void),
        start: (t: number) => log.push(`start ${t}`),
        stop: (t: number) => log.push(`stop ${t}`),
      });
      oscillators.push(osc);
      return osc;
    }
    createGain() {
      return node({
        gain: {
          setValueAtTime: (v: number, t: number) => log.push(`set ${v}@${t}`),
          exponentialRampToValueAtTime: (v: number, t: number) => log.push(`ramp ${v}@${t}`),
        },
      });
    }
    resume = vi.fn(async () => {
      if (allowResume) this.state = "running";
    });
    close = vi.fn(async () => {
      this.state = "closed";
      live.contexts -= 1;
    });
  }
  return { Ctx, log, live, oscillators, contexts, allowResume: () => (allowResume = true) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("playMessageSound", () => {
  it("plays a 660 Hz sine with a short envelope into the running context and frees its nodes when it ends", async () => {
    const audio = fakeAudio("running");
    vi.stubGlobal("AudioContext", audio.Ctx);
    const play = await loadSound();
    play();
    expect(audio.oscillators[0]).toMatchObject({ type: "sine", frequency: { value: 660 } });
    expect(audio.log).toEqual(["set 0.0001@0", "ramp 0.05@0.01", "ramp 0.0001@0.2", "start 0", "stop 0.22"]);
    expect(audio.live.nodes).toBe(2);
    audio.oscillators[0]!.onended!();
    expect(audio.live.nodes).toBe(0);
    // The context stays for the next message.
    play();
    expect(audio.live).toEqual({ contexts: 1, nodes: 2 });
  });

  it("frees a tone's nodes on a timer when the engine never reports its end", async () => {
    const audio = fakeAudio("running");
    vi.stubGlobal("AudioContext", audio.Ctx);
    const play = await loadSound();
    for (let i = 0; i < 100; i += 1) play();
    expect(audio.live.nodes).toBe(200);
    vi.advanceTimersByTime(1000);
    expect(audio.live).toEqual({ contexts: 1, nodes: 0 });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("keeps nothing for 100 messages while the context stays suspended, and plays after a gesture resumes it", async () => {
    const audio = fakeAudio("suspended");
    vi.stubGlobal("AudioContext", audio.Ctx);
    const play = await loadSound();
    for (let i = 0; i < 100; i += 1) play();
    expect(audio.live).toEqual({ contexts: 1, nodes: 0 });
    expect(audio.log).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);

    // Resumed only on a gesture; one the engine refuses leaves it suspended and silent.
    expect(audio.contexts[0]!.resume).not.toHaveBeenCalled();
    window.dispatchEvent(new Event("keydown"));
    expect(audio.contexts[0]!.resume).toHaveBeenCalledTimes(1);
    play();
    expect(audio.log).toEqual([]);

    audio.allowResume();
    window.dispatchEvent(new Event("pointerdown"));
    play();
    // Only this one plays: the sounds dropped while suspended are not played late.
    expect(audio.log.filter((line) => line.startsWith("start"))).toEqual(["start 0"]);
    expect(audio.live.contexts).toBe(1);
  });

  it("replaces a context the engine closed", async () => {
    const audio = fakeAudio("running");
    vi.stubGlobal("AudioContext", audio.Ctx);
    const play = await loadSound();
    play();
    await audio.contexts[0]!.close();
    play();
    expect(audio.contexts).toHaveLength(2);
    expect(audio.log.filter((line) => line.startsWith("start"))).toHaveLength(2);
    expect(audio.live.contexts).toBe(1);
  });

  it("is silent without audio output or when it fails", async () => {
    vi.stubGlobal("AudioContext", undefined);
    expect(await loadSound().then((play) => play())).toBeUndefined();
    vi.stubGlobal("AudioContext", class { constructor() { throw new Error("no device"); } });
    const play = await loadSound();
    expect(() => play()).not.toThrow();
  });
});
