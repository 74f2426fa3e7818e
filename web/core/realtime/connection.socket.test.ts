// @vitest-environment node
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { Server, type ServerOptions, type Socket as ServerSocket } from "socket.io";
import { afterEach, describe, expect, it, vi } from "vitest";

// The connection against a real Socket.IO server on loopback; only the token refresh is a stand-in.
const refresh = vi.fn();
vi.mock("../session/refresh", () => ({ refreshSession: () => refresh() }));

const { connectRealtime, disconnectRealtime, sendRead, sendTyping } = await import("./connection");
const { accessToken } = await import("../api/tokens");
const { setApiBase } = await import("../api/apiBase");

let running: { io: Server; close: () => Promise<void> } | null = null;

async function startIo(options: Partial<ServerOptions>, setup: (io: Server) => void = () => {}) {
  const http = createServer();
  const io = new Server(http, options);
  setup(io);
  await new Promise<void>((resolve) => http.listen(0, "127.0.0.1", resolve));
  setApiBase(`http://127.0.0.1:${(http.address() as AddressInfo).port}/api`);
  running = { io, close: () => new Promise<void>((resolve) => io.close(() => resolve())) };
  return io;
}

const eventually = (check: () => void, timeout = 8000) => vi.waitFor(check, { timeout, interval: 20 });

afterEach(async () => {
  disconnectRealtime();
  refresh.mockReset();
  await running?.close();
  running = null;
});

describe("realtime connection against a real server", { timeout: 20_000 }, () => {
  it("does not refresh the token for attempts that fail on the transport", async () => {
    await startIo({ transports: ["polling"] });
    const socket = connectRealtime();
    let failures = 0;
    socket.on("connect_error", () => (failures += 1));
    await eventually(() => expect(failures).toBeGreaterThanOrEqual(3));
    expect(refresh).not.toHaveBeenCalled();
    expect(socket.active).toBe(true);
  });

  it("keeps trying after a refused handshake whose refresh failed, and connects once a refresh works", async () => {
    await startIo({}, (io) =>
      io.use((socket, next) => next(socket.handshake.auth.token === "good" ? undefined : new Error("unauthorized"))),
    );
    accessToken.set("expired");
    refresh
      .mockResolvedValueOnce({ kind: "failed", error: new TypeError("fetch failed") })
      .mockImplementationOnce(async () => {
        accessToken.set("good");
        return { kind: "renewed", result: { accessToken: "good" } };
      });
    const socket = connectRealtime();
    await eventually(() => expect(socket.connected).toBe(true));
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it("comes back after the server closes the connection", async () => {
    let connections = 0;
    await startIo({}, (io) =>
      io.on("connection", (socket: ServerSocket) => {
        connections += 1;
        if (connections === 1) setTimeout(() => socket.disconnect(true), 50);
      }),
    );
    const socket = connectRealtime();
    await eventually(() => expect(connections).toBe(2));
    await eventually(() => expect(socket.connected).toBe(true));
  });

  it("drops typing signals made during an outage but delivers buffered read marks", async () => {
    const received: string[] = [];
    await startIo({}, (io) => io.on("connection", (socket: ServerSocket) => socket.onAny((event: string) => received.push(event))));
    const socket = connectRealtime();
    await eventually(() => expect(socket.connected).toBe(true));
    socket.io.engine.close();
    expect(socket.connected).toBe(false);
    sendTyping("chat-0001", true);
    sendRead("chat-0001", 7);
    await eventually(() => expect(received).toContain("message:read"));
    expect(received).not.toContain("typing:set");
    sendTyping("chat-0001", false);
    await eventually(() => expect(received).toContain("typing:set"));
  });
});
