import { afterEach, describe, expect, it, vi } from "vitest";
import { playMessageSound } from "./sound";

afterEach(() => vi.unstubAllGlobals());

function fakeAudio() {
  const log: string[] = [];
  const osc = {
    type: "",
    frequency: { value: 0 },
    onended: null as null | (() => void),
    connect: () => log.push("osc->gain"),
    start: (t: number) => log.push(`start ${t}`),
    stop: (t: number) => log.push(`stop ${t}`),
  };
  const gain = {
    connect: () => log.push("gain->out"),
    gain: {
      setValueAtTime: (v: number, t: number) => log.push(`set ${v}@${t}`),
      exponentialRampToValueAtTime: (v: number, t: number) => log.push(`ramp ${v}@${t}`),
    },
  };
  class Ctx {
    currentTime = 0;
    destination = {};
    createOscillator = () => osc;
    createGain = () => gain;
    close = vi.fn(async () => log.push("close"));
  }
  return { Ctx, osc, log };
}

describe("playMessageSound", () => {
  it("plays a 660 Hz sine with a short envelope and closes the context when it ends", () => {
    const audio = fakeAudio();
    vi.stubGlobal("AudioContext", audio.Ctx);
    playMessageSound();
    expect(audio.osc).toMatchObject({ type: "sine", frequency: { value: 660 } });
    expect(audio.log).toEqual(["osc->gain", "gain->out", "set 0.0001@0", "ramp 0.05@0.01", "ramp 0.0001@0.2", "start 0", "stop 0.22"]);
    audio.osc.onended!();
    expect(audio.log.at(-1)).toBe("close");
  });

  it("is silent without audio output or when it fails", () => {
    vi.stubGlobal("AudioContext", undefined);
    expect(() => playMessageSound()).not.toThrow();
    vi.stubGlobal("AudioContext", class { constructor() { throw new Error("no device"); } });
    expect(() => playMessageSound()).not.toThrow();
  });
});
