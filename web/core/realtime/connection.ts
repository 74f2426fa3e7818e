import { io, type Socket } from "socket.io-client";
import { getSocketOrigin } from "../api/apiBase";
import { accessToken } from "../api/tokens";
import type { ClientEvents, Id, ServerEvents } from "@ombrix/protocol";
import { bootstrap } from "../session/refresh";

type Listen = { [K in keyof ServerEvents]: (payload: ServerEvents[K]) => void };
type Emit = { [K in keyof ClientEvents]: ClientEvents[K] extends undefined ? () => void : (payload: ClientEvents[K]) => void };
export type RealtimeSocket = Socket<Listen, Emit>;

let socket: RealtimeSocket | null = null;

function close(current: RealtimeSocket): void {
  current.removeAllListeners();
  current.io.removeAllListeners();
  current.disconnect();
}

/**
 * Renews the token after every failed attempt: a refused handshake (expired token) and an unreachable
 * server alike. A refused handshake is not retried by the library, so ask for a new attempt.
 */
function onConnectError(current: RealtimeSocket): void {
  void bootstrap().then((result) => {
    if (result && socket === current && !current.connected) current.connect();
  });
}

/** The one connection; a connected one is reused, an unconnected one is replaced. */
export function connectRealtime(): RealtimeSocket {
  if (socket?.connected) return socket;
  if (socket) close(socket);
  const created: RealtimeSocket = io(getSocketOrigin(), {
    path: "/socket.io/",
    // Produced anew for every attempt, so reconnections carry the newest token.
    auth: (cb) => cb({ token: accessToken.get() ?? "" }),
    transports: ["websocket", "polling"],
    tryAllTransports: false,
    reconnection: true,
    reconnectionAttempts: Infinity,
    reconnectionDelay: 700,
    reconnectionDelayMax: 6000,
    randomizationFactor: 0.5,
    timeout: 10_000,
    autoConnect: true,
    forceNew: true,
  });
  created.on("connect_error", () => onConnectError(created));
  socket = created;
  return created;
}

export function disconnectRealtime(): void {
  if (!socket) return;
  const current = socket;
  socket = null;
  close(current);
}

export function currentRealtime(): RealtimeSocket | null {
  return socket;
}

export function subscribeChat(chatId: Id): void {
  socket?.emit("chat:subscribe", { chatId });
}

export function sendTyping(chatId: Id, isTyping: boolean): void {
  socket?.emit("typing:set", { chatId, isTyping });
}

export function sendRead(chatId: Id, seq: number): void {
  socket?.emit("message:read", { chatId, seq });
}

export function sendPing(): void {
  socket?.emit("ping");
}
