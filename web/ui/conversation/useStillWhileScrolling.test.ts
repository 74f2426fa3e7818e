import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { STILL_MS, useStillWhileScrolling } from "./useStillWhileScrolling";

describe("useStillWhileScrolling", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("puts the cover on from a wheel turn until the list has been still a moment, not for the list's own scrolls, and takes it off when it goes", () => {
    const box = document.createElement("div");
    const cover = document.createElement("div");
    box.append(cover);
    const { unmount } = renderHook(() => useStillWhileScrolling({ current: box }, { current: cover }));
    const scrolling = () => "on" in cover.dataset;
    const step = (type: "wheel" | "scroll") => box.dispatchEvent(new Event(type));

    // The list's own scroll (a new message, older ones loaded) leaves the messages clickable.
    step("scroll");
    expect(scrolling()).toBe(false);

    // A wheel turn, then its smooth steps, each before the last one has settled.
    step("wheel");
    expect(scrolling()).toBe(true);
    for (let i = 0; i < 10; i += 1) {
      vi.advanceTimersByTime(STILL_MS - 1);
      step(i % 3 ? "scroll" : "wheel");
      expect(scrolling()).toBe(true);
    }
    vi.advanceTimersByTime(STILL_MS - 1);
    expect(scrolling()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(scrolling()).toBe(false);

    // Gone mid-scroll: no cover and no timer left behind.
    step("wheel");
    unmount();
    expect(scrolling()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    step("wheel");
    expect(scrolling()).toBe(false);
  });
});
