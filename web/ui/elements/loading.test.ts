import { describe, expect, it, vi } from "vitest";
import { loadOnce, whenIdle } from "./loading";

describe("loadOnce", () => {
  it("shares one load between callers, and tries again after a failed one", async () => {
    let fail = true;
    const load = vi.fn(async () => {
      if (fail) throw new Error("offline");
      return "module";
    });
    const get = loadOnce(load);
    const [first, second] = [get(), get()];
    expect(first).toBe(second);
    await expect(first).rejects.toThrow("offline");
    fail = false;
    await expect(get()).resolves.toBe("module");
    await expect(get()).resolves.toBe("module");
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe("whenIdle", () => {
  it("runs the task later, at the latest after its limit where idle callbacks are missing, unless cancelled", () => {
    vi.useFakeTimers();
    vi.stubGlobal("requestIdleCallback", undefined);
    try {
      const task = vi.fn();
      whenIdle(task, 2000);
      const cancelled = vi.fn();
      whenIdle(cancelled, 2000)();
      expect(task).not.toHaveBeenCalled();
      vi.advanceTimersByTime(200);
      expect(task).toHaveBeenCalledTimes(1);
      expect(cancelled).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });
});
