import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import {
  callHost,
  getPlatform,
  hapticTap,
  onBackButton,
  platformLabel,
  prepareMobileChrome,
  presentNotification,
  refreshTokenStore,
  registerOfflineShell,
  requestNotificationPermission,
} from "./index";
import type { MobileShellServices } from "./host";

type Globals = { __HOST_BRIDGE__?: unknown; __MOBILE_SHELL__?: unknown };
const g = window as unknown as Globals;

function installHost(invoke: (command: string, args: Record<string, unknown>) => unknown) {
  const spy = vi.fn(invoke);
  g.__HOST_BRIDGE__ = { invoke: spy };
  return spy;
}

function installShell(services: Partial<MobileShellServices>) {
  g.__MOBILE_SHELL__ = { isNativePlatform: () => true, services };
}

/** A stand-in for the page's notification interface that records what was shown. */
function installNotification(permission: NotificationPermission, ask?: () => Promise<NotificationPermission>) {
  const shown: Array<{ title: string; options: NotificationOptions }> = [];
  class FakeNotification {
    static permission = permission;
    static requestPermission = vi.fn(ask ?? (async () => permission));
    constructor(title: string, options: NotificationOptions) {
      shown.push({ title, options });
    }
  }
  vi.stubGlobal("Notification", FakeNotification);
  return { shown, requestPermission: FakeNotification.requestPermission };
}

function installServiceWorker(registration: unknown) {
  const worker = { getRegistration: vi.fn(async () => registration), register: vi.fn(async () => ({})) };
  Object.defineProperty(navigator, "serviceWorker", { value: worker, configurable: true });
  return worker;
}

afterEach(() => {
  delete g.__HOST_BRIDGE__;
  delete g.__MOBILE_SHELL__;
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  Reflect.deleteProperty(navigator, "serviceWorker");
});

describe("platform detection", () => {
  it("tells the three settings apart on every call", () => {
    expect(getPlatform()).toBe("web");
    g.__MOBILE_SHELL__ = { isNativePlatform: () => false };
    expect(getPlatform()).toBe("web");
    installShell({});
    expect(getPlatform()).toBe("android");
    installHost(() => null);
    expect(getPlatform()).toBe("windows");
    (g.__HOST_BRIDGE__ as { os?: string }).os = "linux";
    expect(getPlatform()).toBe("linux");
    (g.__HOST_BRIDGE__ as { os?: string }).os = "plan9";
    expect(getPlatform()).toBe("windows");
    g.__MOBILE_SHELL__ = { isNativePlatform: () => { throw new Error("broken shell"); } };
    delete g.__HOST_BRIDGE__;
    expect(getPlatform()).toBe("web");
  });

  it.each([
    ["windows", "Windows"],
    ["linux", "Linux"],
    ["android", "Android"],
    ["web", "Веб"],
    ["unknown", "Веб"],
    ["Windows", "Веб"],
  ])("labels %s as %s on any platform", (name, label) => {
    installHost(() => null);
    expect(platformLabel(name)).toBe(label);
  });

  it("labels the current platform when none is given", () => {
    expect(platformLabel()).toBe("Веб");
  });
});

describe("callHost", () => {
  it("returns the host's answer and turns absence, rejection and throwing into null", async () => {
    expect(await callHost("notify", {})).toBeNull();
    installHost(async () => "value");
    expect(await callHost("secure_get_token", { key: "k" })).toBe("value");
    installHost(async () => { throw new Error("credential store failed"); });
    expect(await callHost("secure_get_token", { key: "k" })).toBeNull();
    installHost(() => { throw new Error("sync failure"); });
    expect(await callHost("notify", {})).toBeNull();
    g.__HOST_BRIDGE__ = {};
    expect(await callHost("notify", {})).toBeNull();
  });
});

describe("refresh-token store", () => {
  it("on Windows uses the host's secret commands under the fixed key", async () => {
    const invoke = installHost(async (command) => (command === "secure_get_token" ? "stored-token" : true));
    expect(await refreshTokenStore.get()).toBe("stored-token");
    await refreshTokenStore.set("new-token");
    await refreshTokenStore.clear();
    expect(invoke.mock.calls).toEqual([
      ["secure_get_token", { key: "taluse-session" }],
      ["secure_set_token", { key: "taluse-session", value: "new-token" }],
      ["secure_delete_token", { key: "taluse-session" }],
    ]);
  });

  it.each([
    ["an empty value", async () => ""],
    ["a rejected call", async () => { throw new Error("Element not found"); }],
    ["no value", async () => null],
  ])("on Windows gives null for %s", async (_label, answer) => {
    installHost(answer);
    expect(await refreshTokenStore.get()).toBeNull();
  });

  it.each(["windows", "linux"])("on the %s host tells a refused set apart and ignores a failing clear", async (os) => {
    installHost(async () => { throw new Error("denied"); });
    (g.__HOST_BRIDGE__ as { os?: string }).os = os;
    await expect(refreshTokenStore.set("t")).resolves.toBe(false);
    await expect(refreshTokenStore.clear()).resolves.toBeUndefined();
    installHost(async () => null);
    await expect(refreshTokenStore.set("t")).resolves.toBe(true);
  });

  it("on the web touches no storage at all", async () => {
    const getItem = vi.spyOn(Storage.prototype, "getItem");
    expect(await refreshTokenStore.get()).toBeNull();
    await refreshTokenStore.set("t");
    await refreshTokenStore.clear();
    expect(getItem).not.toHaveBeenCalled();
    expect(localStorage.length).toBe(0);
    getItem.mockRestore();
  });

  it("on Android keeps the token in the shell's secure storage and hides its failures", async () => {
    const values = new Map<string, string>();
    installShell({
      secureStorage: {
        get: async (key) => values.get(key) ?? null,
        set: async (key, value) => void values.set(key, value),
        remove: async (key) => void values.delete(key),
      },
    });
    expect(await refreshTokenStore.get()).toBeNull();
    await refreshTokenStore.set("mobile-token");
    expect(values.get("taluse.refresh-token")).toBe("mobile-token");
    expect(await refreshTokenStore.get()).toBe("mobile-token");
    await refreshTokenStore.clear();
    expect(values.size).toBe(0);

    installShell({
      secureStorage: {
        get: async () => { throw new Error("keystore locked"); },
        set: async () => { throw new Error("keystore locked"); },
        remove: async () => { throw new Error("keystore locked"); },
      },
    });
    expect(await refreshTokenStore.get()).toBeNull();
    await expect(refreshTokenStore.set("t")).resolves.toBe(false);
    installShell({});
    expect(await refreshTokenStore.get()).toBeNull();
  });
});

describe("presentNotification", () => {
  const request = { title: "Анна", body: "привет", tag: "chat-1", data: { chatId: "chat-1" }, silent: false };

  it("in a browser shows it through the offline shell's registration, with data and icon", async () => {
    installNotification("granted");
    const registration = { showNotification: vi.fn(async () => {}) };
    installServiceWorker(registration);
    await presentNotification(request);
    expect(registration.showNotification).toHaveBeenCalledWith("Анна", {
      body: "привет",
      tag: "chat-1",
      data: { chatId: "chat-1" },
      silent: false,
      icon: "/icons/icon-192.png",
    });
  });

  it.each(["windows", "linux"])("on the %s host stops when the host showed it, and falls back to a page notification without data", async (os) => {
    const page = installNotification("granted");
    const invoke = installHost(async () => true);
    (g.__HOST_BRIDGE__ as { os?: string }).os = os;
    await presentNotification(request);
    expect(invoke).toHaveBeenCalledWith("notify", { title: "Анна", body: "привет" });
    expect(page.shown).toHaveLength(0);

    installHost(async () => false);
    (g.__HOST_BRIDGE__ as { os?: string }).os = os;
    await presentNotification(request);
    expect(page.shown).toEqual([
      { title: "Анна", options: { body: "привет", tag: "chat-1", silent: false, icon: "/icons/icon-192.png" } },
    ]);
  });

  it("shows nothing without permission and swallows failures", async () => {
    const page = installNotification("default");
    await presentNotification(request);
    expect(page.shown).toHaveLength(0);

    installNotification("granted");
    installServiceWorker({ showNotification: async () => { throw new Error("no permission"); } });
    await expect(presentNotification(request)).resolves.toBeUndefined();
  });
});

describe("requestNotificationPermission", () => {
  it("answers unsupported without the interface", async () => {
    vi.stubGlobal("Notification", undefined);
    expect(await requestNotificationPermission()).toBe("unsupported");
  });

  it("does not ask when granted, asks otherwise, and answers denied when asking throws", async () => {
    const granted = installNotification("granted");
    expect(await requestNotificationPermission()).toBe("granted");
    expect(granted.requestPermission).not.toHaveBeenCalled();

    installNotification("default", async () => "denied");
    expect(await requestNotificationPermission()).toBe("denied");
    installNotification("default", async () => "granted");
    expect(await requestNotificationPermission()).toBe("granted");
    installNotification("default", async () => { throw new Error("blocked"); });
    expect(await requestNotificationPermission()).toBe("denied");
  });
});

describe("start tasks", () => {
  it("registers the offline shell on the web only, and not from the development server", async () => {
    const worker = installServiceWorker(undefined);
    await registerOfflineShell();
    expect(worker.register).not.toHaveBeenCalled();
    vi.stubEnv("DEV", false);
    await registerOfflineShell();
    expect(worker.register).toHaveBeenCalledWith("/sw.js");
    worker.register.mockClear();
    installHost(() => null);
    await registerOfflineShell();
    expect(worker.register).not.toHaveBeenCalled();
  });

  it("ignores a failed registration", async () => {
    vi.stubEnv("DEV", false);
    const worker = installServiceWorker(undefined);
    worker.register.mockRejectedValueOnce(new Error("insecure"));
    await expect(registerOfflineShell()).resolves.toBeUndefined();
  });

  it("hides the splash screen on Android even when the status bar fails", async () => {
    const hide = vi.fn(async () => {});
    installShell({
      statusBar: {
        setStyle: async () => { throw new Error("no status bar"); },
        setBackgroundColor: vi.fn(async () => {}),
      },
      splashScreen: { hide },
    });
    await prepareMobileChrome();
    expect(hide).toHaveBeenCalledOnce();
  });

  it("styles the status bar dark with the fixed colour", async () => {
    const calls: string[] = [];
    installShell({
      statusBar: {
        setStyle: async (style) => void calls.push(`style:${style}`),
        setBackgroundColor: async (colour) => void calls.push(`colour:${colour}`),
      },
      splashScreen: { hide: async () => void calls.push("hide") },
    });
    await prepareMobileChrome();
    expect(calls).toEqual(["style:dark", "colour:#0B0E14", "hide"]);
  });
});

describe("back button and haptics", () => {
  let listener: (() => void) | null;
  let removeSub: Mock<() => void>;
  let exitApp: Mock<() => Promise<void>>;
  let impact: Mock<(style: string) => Promise<void>>;

  beforeEach(() => {
    listener = null;
    removeSub = vi.fn();
    exitApp = vi.fn(async () => {});
    impact = vi.fn(async (_style: string) => {});
    installShell({
      app: {
        addBackButtonListener: async (fn) => {
          listener = fn;
          return { remove: removeSub };
        },
        exitApp,
      },
      haptics: { impact },
    });
  });

  it("off Android does nothing and returns a harmless remover", () => {
    delete g.__MOBILE_SHELL__;
    installHost(() => null);
    const remove = onBackButton(() => true);
    expect(() => remove()).not.toThrow();
    hapticTap();
  });

  it("leaves the app only when the handler had nothing to close", async () => {
    let handled = true;
    const remove = onBackButton(() => handled);
    await vi.waitFor(() => expect(listener).not.toBeNull());
    listener!();
    expect(exitApp).not.toHaveBeenCalled();
    handled = false;
    listener!();
    expect(exitApp).toHaveBeenCalledOnce();
    remove();
    expect(removeSub).toHaveBeenCalledOnce();
  });

  it("drops a subscription that arrives after it was removed", async () => {
    const remove = onBackButton(() => true);
    remove();
    await vi.waitFor(() => expect(listener).not.toBeNull());
    await vi.waitFor(() => expect(removeSub).toHaveBeenCalledOnce());
  });

  it("requests a light tap in the background on Android", async () => {
    hapticTap();
    await vi.waitFor(() => expect(impact).toHaveBeenCalledWith("light"));
  });
});
