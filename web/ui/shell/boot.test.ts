import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accessToken } from "../../core/api";
import { useAppStore } from "../../core/store";
import { BOOT_TIMEOUT_MS, runBoot } from "./boot";

const bootstrap = vi.hoisted(() => vi.fn());
const sessionMayResume = vi.hoisted(() => vi.fn());
vi.mock("../../core/session", () => ({ bootstrap, sessionMayResume }));

const user = { id: "u1", displayName: "Анна", notifySound: false, theme: "light", textScale: 1.2 };

beforeEach(() => {
  bootstrap.mockReset();
  sessionMayResume.mockReset().mockResolvedValue(true);
  accessToken.set(null);
  localStorage.clear();
  useAppStore.setState({ status: "booting", user: null, theme: "dark", textScale: 1, soundEnabled: true });
  document.documentElement.className = "dark";
});

describe("boot", () => {
  it("resumes the session and copies the user's settings into the store and preferences", async () => {
    bootstrap.mockResolvedValue({ accessToken: "tok", refreshToken: "r", user });
    await runBoot();
    const s = useAppStore.getState();
    expect([s.status, s.user?.id, s.theme, s.textScale, s.soundEnabled]).toEqual(["authed", "u1", "light", 1.2, false]);
    expect(accessToken.get()).toBe("tok");
    expect(localStorage.getItem("taluse.theme")).toBe("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });

  it("falls back to the system theme and scale 1 when the user record has none", async () => {
    bootstrap.mockResolvedValue({ accessToken: "tok", user: { ...user, theme: undefined, textScale: undefined } });
    await runBoot();
    expect(useAppStore.getState()).toMatchObject({ status: "authed", theme: "system", textScale: 1 });
    expect(localStorage.getItem("taluse.theme")).toBe("system");
    expect(localStorage.getItem("taluse.textScale")).toBe("1");
  });

  it.each([
    ["nothing came back", () => Promise.resolve(null)],
    ["no user in the answer", () => Promise.resolve({ accessToken: "tok" })],
    ["no token in the answer", () => Promise.resolve({ user })],
    ["the refresh raised", () => Promise.reject(new Error("boom"))],
  ])("ends on the sign-in screen when %s", async (_name, outcome) => {
    bootstrap.mockImplementation(outcome);
    await runBoot();
    expect(useAppStore.getState().status).toBe("anon");
    expect(useAppStore.getState().user).toBeNull();
  });

  it("gives up after 8000 ms when the refresh hangs, and skips the outcome when torn down", async () => {
    vi.useFakeTimers();
    try {
      bootstrap.mockReturnValue(new Promise(() => {}));
      const done = runBoot();
      await vi.advanceTimersByTimeAsync(BOOT_TIMEOUT_MS - 1);
      expect(useAppStore.getState().status).toBe("booting");
      await vi.advanceTimersByTimeAsync(1);
      await done;
      expect(useAppStore.getState().status).toBe("anon");

      useAppStore.setState({ status: "booting" });
      bootstrap.mockResolvedValue({ accessToken: "tok", user });
      await runBoot(() => true);
      expect(useAppStore.getState().status).toBe("booting");
    } finally {
      vi.useRealTimers();
    }
  });

  it("tells the caller when the refresh starts, before its answer", async () => {
    let answer: (value: unknown) => void = () => {};
    bootstrap.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const onResuming = vi.fn();
    const done = runBoot(() => false, onResuming);
    await vi.waitFor(() => expect(onResuming).toHaveBeenCalledTimes(1));
    expect(useAppStore.getState().status).toBe("booting");
    answer({ accessToken: "tok", user });
    await done;
    expect(useAppStore.getState().status).toBe("authed");
  });

  it("with no session to resume ends on the sign-in screen without a refresh", async () => {
    sessionMayResume.mockResolvedValue(false);
    const onResuming = vi.fn();
    await runBoot(() => false, onResuming);
    expect(useAppStore.getState().status).toBe("anon");
    expect(bootstrap).not.toHaveBeenCalled();
    expect(onResuming).not.toHaveBeenCalled();
  });
});
