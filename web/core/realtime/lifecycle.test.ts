import { QueryClient, QueryObserver } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

/** A stand-in for the library's socket: records emits and lets the test raise events. */
class FakeEmitter {
  handlers = new Map<string, Set<(...args: unknown[]) => void>>();
  on(event: string, fn: (...args: unknown[]) => void) {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(fn);
    return this;
  }
  off(event: string, fn: (...args: unknown[]) => void) {
    this.handlers.get(event)?.delete(fn);
    return this;
  }
  removeAllListeners() {
    this.handlers.clear();
    return this;
  }
  fire(event: string, ...args: unknown[]) {
    for (const fn of [...(this.handlers.get(event) ?? [])]) fn(...args);
  }
  count() {
    return [...this.handlers.values()].reduce((n, set) => n + set.size, 0);
  }
}

class FakeSocket extends FakeEmitter {
  connected = false;
  /** False once the library has given up: a refused handshake or a server-side disconnect. */
  active = true;
  io = new FakeEmitter();
  emitted: unknown[][] = [];
  volatileEmitted: unknown[][] = [];
  volatile = { emit: (...args: unknown[]) => void this.volatileEmitted.push(args) };
  options: Record<string, unknown>;
  disconnect = vi.fn();
  connect = vi.fn();
  constructor(public url: string, options: Record<string, unknown>) {
    super();
    this.options = options;
  }
  emit(...args: unknown[]) {
    this.emitted.push(args);
  }
}

const sockets: FakeSocket[] = [];
vi.mock("socket.io-client", () => ({
  io: (url: string, options: Record<string, unknown>) => {
    const socket = new FakeSocket(url, options);
    sockets.push(socket);
    return socket;
  },
}));

const refresh = vi.fn();
const renewed = new Set<() => void>();
vi.mock("../session/refresh", () => ({
  refreshSession: () => refresh(),
  onSessionRenewed: (listener: () => void) => {
    renewed.add(listener);
    return () => renewed.delete(listener);
  },
}));

const { startRealtime } = await import("./lifecycle");
const { connectRealtime, sendTyping } = await import("./connection");
const { accessToken, setSessionExpiredHandler } = await import("../api/tokens");
const { useAppStore } = await import("../store/store");

const effects = {
  notify: vi.fn(),
  playSound: vi.fn(),
  sendRead: vi.fn(),
  subscribe: vi.fn(),
  refresh: vi.fn(async () => ({ kind: "refused" as const })),
  isVisible: () => true,
};

beforeEach(() => {
  sockets.length = 0;
  refresh.mockReset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe("realtime connection", () => {
  it("connects with the fixed options and a handshake that always carries the newest token", () => {
    const stop = startRealtime(new QueryClient(), effects);
    const socket = sockets[0]!;
    expect(socket.url).toBe(location.origin);
    expect(socket.options).toMatchObject({
      path: "/socket.io/",
      transports: ["websocket", "polling"],
      tryAllTransports: false,
      reconnection: true,
      reconnectionAttempts: Infinity,
      reconnectionDelay: 700,
      reconnectionDelayMax: 6000,
      randomizationFactor: 0.5,
      timeout: 10000,
      autoConnect: true,
    });
    const auth = socket.options.auth as (cb: (data: unknown) => void) => void;
    const seen: unknown[] = [];
    accessToken.set(null);
    auth((d) => seen.push(d));
    accessToken.set("tok-2");
    auth((d) => seen.push(d));
    expect(seen).toEqual([{ token: "" }, { token: "tok-2" }]);
    stop();
  });

  it("tracks the connection state and sends a keep-alive every 25 s from the latest connect", () => {
    const stop = startRealtime(new QueryClient(), effects);
    const socket = sockets[0]!;
    socket.io.fire("reconnect_attempt");
    expect(useAppStore.getState().connection).toBe("connecting");
    socket.connected = true;
    socket.fire("connect");
    expect(useAppStore.getState().connection).toBe("online");
    vi.advanceTimersByTime(20_000);
    socket.fire("connect");
    vi.advanceTimersByTime(24_999);
    const pings = () => socket.volatileEmitted.filter((e) => e[0] === "ping");
    expect(pings()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    socket.fire("disconnect", "transport close");
    expect(useAppStore.getState().connection).toBe("offline");
    vi.advanceTimersByTime(25_000);
    expect(pings()).toHaveLength(2);

    stop();
    vi.advanceTimersByTime(100_000);
    expect(pings()).toHaveLength(2);
    expect(socket.count() + socket.io.count()).toBe(0);
    expect(socket.disconnect).toHaveBeenCalled();
    sendTyping("chat-0001", true);
    expect([...socket.emitted, ...socket.volatileEmitted].some((e) => e[0] === "typing:set")).toBe(false);
  });

  it("shows 'connecting' while a new connection's handshake runs", () => {
    useAppStore.setState({ connection: "online" });
    const stop = startRealtime(new QueryClient(), effects);
    expect(useAppStore.getState().connection).toBe("connecting");
    stop();
  });

  it("stays 'offline' through reconnection attempts while the browser reports no network", () => {
    const online = vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    try {
      const stop = startRealtime(new QueryClient(), effects);
      const socket = sockets[0]!;
      expect(useAppStore.getState().connection).toBe("offline");
      socket.io.fire("reconnect_attempt");
      socket.io.fire("reconnect_attempt");
      expect(useAppStore.getState().connection).toBe("offline");
      online.mockReturnValue(true);
      socket.io.fire("reconnect_attempt");
      expect(useAppStore.getState().connection).toBe("connecting");
      stop();
    } finally {
      online.mockRestore();
    }
  });

  it("on connecting fetches again the shown entries that failed, and only those", async () => {
    vi.useRealTimers();
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const failing = vi.fn().mockRejectedValueOnce(new TypeError("Failed to fetch")).mockResolvedValue({ id: "c1" });
    const fine = vi.fn().mockResolvedValue([]);
    const observers = [
      new QueryObserver(client, { queryKey: ["chat", "c1"], queryFn: failing }),
      new QueryObserver(client, { queryKey: ["chats", false], queryFn: fine }),
    ];
    const stops = observers.map((observer) => observer.subscribe(() => undefined));
    await vi.waitFor(() => expect(client.getQueryState(["chat", "c1"])?.status).toBe("error"));
    await vi.waitFor(() => expect(fine).toHaveBeenCalledTimes(1));
    const stop = startRealtime(client, effects);
    const socket = sockets[0]!;
    socket.connected = true;
    socket.fire("connect");
    await vi.waitFor(() => expect(client.getQueryData(["chat", "c1"])).toEqual({ id: "c1" }));
    expect(failing).toHaveBeenCalledTimes(2);
    expect(fine).toHaveBeenCalledTimes(1);
    stop();
    for (const unsubscribe of stops) unsubscribe();
  });

  it("renews the token only for a refused handshake, never for a failed transport attempt", async () => {
    const stop = startRealtime(new QueryClient(), effects);
    const socket = sockets[0]!;
    for (let i = 0; i < 4; i += 1) socket.fire("connect_error", new Error("websocket error"));
    await vi.advanceTimersByTimeAsync(0);
    expect(refresh).not.toHaveBeenCalled();

    socket.active = false;
    refresh.mockResolvedValueOnce({ kind: "renewed", result: { accessToken: "fresh" } });
    socket.fire("connect_error", new Error("unauthorized"));
    await vi.advanceTimersByTimeAsync(0);
    expect(refresh).toHaveBeenCalledOnce();
    expect(socket.connect).toHaveBeenCalledOnce();
    stop();
  });

  it("keeps trying with back-off after a refused handshake whose refresh could not be done", async () => {
    const stop = startRealtime(new QueryClient(), effects);
    const socket = sockets[0]!;
    socket.active = false;
    refresh.mockResolvedValue({ kind: "failed", error: new TypeError("Failed to fetch") });
    socket.fire("connect_error", new Error("unauthorized"));
    await vi.advanceTimersByTimeAsync(0);
    expect(socket.connect).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1050);
    expect(socket.connect).toHaveBeenCalledOnce();
    expect(useAppStore.getState().connection).toBe("connecting");
    // Refused again: the next attempt waits longer (1400 ms ± 50 %).
    socket.fire("connect_error", new Error("unauthorized"));
    await vi.advanceTimersByTimeAsync(690);
    expect(socket.connect).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(1500);
    expect(socket.connect).toHaveBeenCalledTimes(2);
    stop();
  });

  it("ends the session when the refresh after a refused handshake is refused", async () => {
    const expired = vi.fn();
    setSessionExpiredHandler(expired);
    accessToken.set("old");
    const stop = startRealtime(new QueryClient(), effects);
    sockets[0]!.active = false;
    refresh.mockResolvedValueOnce({ kind: "refused" });
    sockets[0]!.fire("connect_error", new Error("unauthorized"));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(expired).toHaveBeenCalledOnce();
    expect(accessToken.get()).toBeNull();
    expect(sockets[0]!.connect).not.toHaveBeenCalled();
    setSessionExpiredHandler(null);
    stop();
  });

  it.each<[string, (socket: FakeSocket) => void]>([
    ["the server closed it", (socket) => socket.fire("disconnect", "io server disconnect")],
    ["the network returns", () => window.dispatchEvent(new Event("online"))],
    ["a refresh made elsewhere succeeds", () => renewed.forEach((listener) => listener())],
    ["the page is shown again", () => document.dispatchEvent(new Event("visibilitychange"))],
    ["the machine wakes from sleep", () => {
      vi.setSystemTime(Date.now() + 60_000);
      vi.advanceTimersByTime(5_000);
    }],
  ])("connects a connection the library gave up on again when %s", async (_label, trigger) => {
    const stop = startRealtime(new QueryClient(), effects);
    const socket = sockets[0]!;
    socket.active = false;
    useAppStore.setState({ connection: "offline" });
    trigger(socket);
    await vi.advanceTimersByTimeAsync(1050);
    expect(socket.connect).toHaveBeenCalledOnce();
    expect(useAppStore.getState().connection).toBe("connecting");
    stop();
  });

  it("leaves a connection the library still retries to its own back-off", async () => {
    const stop = startRealtime(new QueryClient(), effects);
    window.dispatchEvent(new Event("online"));
    renewed.forEach((listener) => listener());
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sockets[0]!.connect).not.toHaveBeenCalled();
    stop();
  });

  it("reuses a connected connection and replaces an unconnected one", () => {
    const first = connectRealtime() as unknown as FakeSocket;
    first.connected = true;
    expect(connectRealtime()).toBe(first as unknown);
    first.connected = false;
    const second = connectRealtime();
    expect(second).not.toBe(first as unknown);
    expect(first.disconnect).toHaveBeenCalled();
  });

  it("ignores events that arrive after the client left the signed-in state", () => {
    const client = new QueryClient();
    const stop = startRealtime(client, effects);
    const created = { chat: { id: "chat-late", pinned: false, lastActivityAt: "2026-01-01T00:00:00.000Z" } };
    useAppStore.setState({ status: "anon" });
    sockets[0]!.fire("chat:created", created);
    expect(client.getQueryData(["chats", false])).toBeUndefined();
    useAppStore.setState({ status: "authed" });
    sockets[0]!.fire("chat:created", created);
    expect(client.getQueryData(["chats", false])).toHaveLength(1);
    stop();
  });

  it("survives a malformed event", () => {
    const stop = startRealtime(new QueryClient(), effects);
    expect(() => sockets[0]!.fire("message:new", null)).not.toThrow();
    stop();
  });
});
