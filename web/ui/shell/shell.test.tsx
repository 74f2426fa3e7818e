import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { runSessionExpiredHandler } from "../../core/api/tokens";
import { useAppStore } from "../../core/store";
import { App } from "./App";
import { MainLayout } from "./MainLayout";
import { handleBack } from "./shortcuts";
import { startInterface } from "./start";

const bootstrap = vi.hoisted(() => vi.fn());
const stopRealtime = vi.hoisted(() => vi.fn());
const startRealtime = vi.hoisted(() => vi.fn());
vi.mock("../../core/session", async (original) => ({ ...(await original<object>()), bootstrap }));
vi.mock("../../core/realtime", () => ({ startRealtime }));

const initial = useAppStore.getState();
beforeEach(() => {
  useAppStore.setState(initial, true);
  bootstrap.mockReset().mockResolvedValue(null);
  startRealtime.mockReset().mockReturnValue(stopRealtime);
  stopRealtime.mockReset();
  // The regions' own fetches are held: only the shell is under test here.
  vi.stubGlobal("fetch", () => new Promise(() => {}));
});

const withCache = (ui: React.ReactNode) => <QueryClientProvider client={new QueryClient()}>{ui}</QueryClientProvider>;

describe("start and root", () => {
  it("refuses to start without the root element", () => {
    const doc = document.implementation.createHTMLDocument("x");
    expect(() => startInterface(doc)).toThrow("Root container is missing");
  });

  it("shows the boot screen, then the sign-in screen when no session resumes; marks the platform", async () => {
    document.cookie = "qz_csrf=token";
    let finish: (v: null) => void = () => {};
    bootstrap.mockReturnValue(new Promise((r) => (finish = r)));
    render(<App />);
    expect(screen.getByText("Подключаемся к серверу Ombrix…")).toBeTruthy();
    expect(document.documentElement.getAttribute("data-platform")).toBe("web");
    await act(async () => finish(null));
    expect(screen.getByRole("heading", { name: "Вход в Ombrix" })).toBeTruthy();
  });

  it("draws the sign-in form first, without asking the server, when there is no session to resume", () => {
    const container = document.body.appendChild(document.createElement("div"));
    container.id = "root";
    let root: ReturnType<typeof startInterface> | undefined;
    act(() => void (root = startInterface()));
    expect(screen.getByRole("heading", { name: "Вход в Ombrix" })).toBeTruthy();
    expect(screen.queryByText("Подключаемся к серверу Ombrix…")).toBeNull();
    expect(bootstrap).not.toHaveBeenCalled();
    act(() => root?.unmount());
    container.remove();
  });

  it("loads the main layout once a session has resumed", async () => {
    document.cookie = "qz_csrf=token";
    bootstrap.mockResolvedValue({ accessToken: "tok", user: { id: "u1", displayName: "Анна", notifySound: true } });
    render(<App />);
    // The main layout is its own chunk, transformed on first use: give a busy machine time for it.
    expect(await screen.findByText("Выберите чат", undefined, { timeout: 5000 })).toBeTruthy();
    // The connection starts in an effect that may run just after the placeholder is drawn.
    await waitFor(() => expect(startRealtime).toHaveBeenCalledTimes(1));
  });

  it("follows the system colour scheme only while the theme is 'system'", () => {
    let dark = true;
    const listeners: Array<() => void> = [];
    vi.stubGlobal("matchMedia", (q: string) => ({
      get matches() {
        return q.includes("dark") ? dark : !dark;
      },
      addEventListener: (_: string, fn: () => void) => listeners.push(fn),
      removeEventListener: () => {},
    }));
    try {
      useAppStore.setState({ theme: "dark" });
      render(<App />);
      const root = document.documentElement.classList;
      dark = false;
      listeners.forEach((fn) => fn());
      expect(root.contains("dark")).toBe(true);
      act(() => useAppStore.setState({ theme: "system" }));
      expect(root.contains("dark")).toBe(false);
      dark = true;
      listeners.forEach((fn) => fn());
      expect(root.contains("dark")).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("turns the machine's network notices into connection states and expired sessions into sign-in", () => {
    render(<App />);
    act(() => void window.dispatchEvent(new Event("offline")));
    expect(useAppStore.getState().connection).toBe("offline");
    act(() => void window.dispatchEvent(new Event("online")));
    expect(useAppStore.getState().connection).toBe("connecting");
    act(() => useAppStore.setState({ status: "authed", user: { id: "u1" } as never }));
    act(() => runSessionExpiredHandler());
    expect(useAppStore.getState()).toMatchObject({ status: "anon", user: null });
  });
});

describe("main layout", () => {
  const key = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => void window.dispatchEvent(event));
    return event;
  };

  it("runs the realtime connection only while shown", () => {
    const { unmount } = render(withCache(<MainLayout />));
    expect(startRealtime).toHaveBeenCalledTimes(1);
    expect(stopRealtime).not.toHaveBeenCalled();
    unmount();
    expect(stopRealtime).toHaveBeenCalledTimes(1);
  });

  it("opens dialogs by shortcut, whatever the case and Shift, and suppresses the default action", () => {
    render(withCache(<MainLayout />));
    expect(key({ key: "K", ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(true);
    expect(useAppStore.getState().dialog).toBe("search");
    key({ key: "n", metaKey: true });
    expect(useAppStore.getState().dialog).toBe("newChat");
    key({ key: ",", ctrlKey: true });
    expect(useAppStore.getState().dialog).toBe("settings");
    expect(key({ key: "k" }).defaultPrevented).toBe(false);
    expect(useAppStore.getState().dialog).toBe("settings");
  });

  it.each([
    ["Russian layout, Ctrl+K", { key: "л", code: "KeyK", ctrlKey: true }, "search"],
    ["Russian layout, Ctrl+N", { key: "т", code: "KeyN", ctrlKey: true }, "newChat"],
    ["Russian layout, Ctrl+comma", { key: "б", code: "Comma", ctrlKey: true }, "settings"],
    ["a layout that puts k elsewhere", { key: "k", code: "KeyV", ctrlKey: true }, null],
  ])("follows the physical key: %s", (_name, init, dialog) => {
    useAppStore.setState({ dialog: null });
    render(withCache(<MainLayout />));
    expect(key(init).defaultPrevented).toBe(dialog !== null);
    expect(useAppStore.getState().dialog).toBe(dialog);
  });

  it("Escape closes the dialog first, then the information panel", () => {
    useAppStore.setState({ dialog: "search", infoOpen: true, activeChatId: "chat-0001" });
    render(withCache(<MainLayout />));
    key({ key: "Escape" });
    expect(useAppStore.getState()).toMatchObject({ dialog: null, infoOpen: true });
    key({ key: "Escape", shiftKey: true });
    expect(useAppStore.getState()).toMatchObject({ dialog: null, infoOpen: false });
  });

  it("back action closes dialog, panel, chat in turn and then lets the app go", () => {
    useAppStore.setState({ dialog: "settings", infoOpen: true, activeChatId: "chat-0001", mobileListVisible: false });
    expect([handleBack(), handleBack(), handleBack(), handleBack()]).toEqual([true, true, true, false]);
    expect(useAppStore.getState()).toMatchObject({ dialog: null, infoOpen: false, activeChatId: null, mobileListVisible: true });
  });

  it.each([
    ["online", "соединение установлено", "qz-pill--success"],
    ["connecting", "подключение…", "qz-pill--warning"],
    ["offline", "нет соединения", "qz-pill--danger"],
  ] as const)("empty state shows the %s pill", (connection, text, cls) => {
    useAppStore.setState({ connection });
    render(withCache(<MainLayout />));
    expect(screen.getByText("Выберите чат")).toBeTruthy();
    expect(screen.getByText(text).className).toContain(cls);
  });

  it("marks the layout so narrow windows show only the open conversation", () => {
    const { container } = render(withCache(<MainLayout />));
    const layout = container.firstElementChild!;
    expect(layout.className).toBe("qz-layout");
    act(() => useAppStore.getState().openChat("chat-0001"));
    expect(layout.className).toBe("qz-layout qz-layout--chat-open qz-layout--list-hidden");
    act(() => useAppStore.getState().closeChat());
    expect(layout.className).toBe("qz-layout");
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  document.cookie = "qz_csrf=; expires=Thu, 01 Jan 1970 00:00:00 GMT";
  document.documentElement.className = "";
});
