import { afterEach, describe, expect, it, vi } from "vitest";

const loads = vi.hoisted(() => ({
  loadSecureStorage: vi.fn(async () => ({ readSecret: async () => "t", writeSecret: async () => {}, removeSecret: async () => {} })),
  loadChrome: vi.fn(async () => ({ styleStatusBar: async () => {}, hideSplash: async () => {} })),
  loadLifecycle: vi.fn(async () => ({ addBackButtonListener: async () => ({ remove() {} }), exitApp: async () => {} })),
  loadHaptics: vi.fn(async () => ({ lightImpact: async () => {} })),
}));
vi.mock("./android/load", () => loads);

const { hapticTap, onBackButton, prepareMobileChrome, refreshTokenStore } = await import("./index");
const g = window as unknown as { __HOST_BRIDGE__?: unknown; __MOBILE_SHELL__?: unknown };

async function exerciseEverything() {
  await refreshTokenStore.get();
  await refreshTokenStore.set("token");
  await refreshTokenStore.clear();
  await prepareMobileChrome();
  onBackButton(() => true)();
  hapticTap();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

afterEach(() => {
  delete g.__HOST_BRIDGE__;
  delete g.__MOBILE_SHELL__;
  Object.values(loads).forEach((load) => load.mockClear());
});

describe("mobile shell modules", () => {
  it.each([
    ["the web", () => {}],
    ["Windows", () => void (g.__HOST_BRIDGE__ = { invoke: async () => null })],
  ])("are never loaded on %s", async (_label, install) => {
    install();
    await exerciseEverything();
    for (const load of Object.values(loads)) expect(load).not.toHaveBeenCalled();
  });

  it("are loaded on Android when an operation needs them", async () => {
    g.__MOBILE_SHELL__ = { isNativePlatform: () => true };
    await exerciseEverything();
    for (const load of Object.values(loads)) expect(load).toHaveBeenCalled();
  });
});
