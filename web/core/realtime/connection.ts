import { io, type Socket } from "socket.io-client";
import { getSocketOrigin } from "../api/apiBase";
import type { ClientEvents, Id, ServerEvents } from "@ombrix/protocol";
import { accessToken as tokens, runSessionExpiredHandler } from "../api/tokens";
import { refreshSession } from "../session/refresh";
import { appState } from "../store/store";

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
 * A new attempt shows "connecting", unless the browser itself reports that it has no network: then
 * the attempts cannot succeed and the state stays "offline" until the network is back.
 */
export function showReconnecting(): void {
  const offline = typeof navigator !== "undefined" && navigator.onLine === false;
  appState().setConnection(offline ? "offline" : "connecting");
}

export const RECONNECT_DELAY_MS = 700;
export const RECONNECT_DELAY_MAX_MS = 6000;

/** The library's own back-off, for the attempts it leaves to us: 700 ms doubling to 6 s, ±50 %. */
export function reconnectDelay(attempt: number): number {
  const base = Math.min(RECONNECT_DELAY_MS * 2 ** attempt, RECONNECT_DELAY_MAX_MS);
  return base * (0.5 + Math.random());
}

/** Attempts we make ourselves since the last successful connection, and the timer of the next one. */
let ownAttempts = 0;
let retryTimer: ReturnType<typeof setTimeout> | undefined;

/**
 * Connects the current connection again when the library has given up on it: after the server refused
 * its handshake or closed it. A connection the library is still retrying is left to its back-off.
 */
export function reviveRealtime(): void {
  const current = socket;
  if (!current || current.connected || current.active) return;
  clearTimeout(retryTimer);
  showReconnecting();
  current.connect();
}

function reviveLater(current: RealtimeSocket): void {
  clearTimeout(retryTimer);
  retryTimer = setTimeout(() => {
    if (socket === current) reviveRealtime();
  }, reconnectDelay(ownAttempts++));
}

/**
 * Only a handshake the server refused (the library then stops retrying) is about the token: renew it
 * and try again. A failed transport attempt is retried by the library and needs no refresh. A refresh
 * that could not be done leaves the retries to the back-off; a refused one ends the session.
 */
function onConnectError(current: RealtimeSocket): void {
  if (current.active) return;
  void refreshSession().then((outcome) => {
    if (socket !== current || current.connected) return;
    if (outcome.kind === "refused") {
      tokens.set(null);
      runSessionExpiredHandler();
    } else if (outcome.kind === "renewed" && ownAttempts === 0) {
      ownAttempts += 1;
      reviveRealtime();
    } else {
      reviveLater(current);
    }
  });
}

/** The server closed the connection; the library does not come back by itself, so we do. */
function onDisconnect(current: RealtimeSocket, reason: string): void {
  if (reason === "io server disconnect") reviveLater(current);
}

/** The one connection; a connected one is reused, an unconnected one is replaced. */
export function connectRealtime(): RealtimeSocket {
  if (socket?.connected) return socket;
  if (socket) close(socket);
  const created: RealtimeSocket = io(getSocketOrigin(), {
    path: "/socket.io/",
    // Produced anew for every attempt, so reconnections carry the newest token.
    auth: (cb) => cb({ token: tokens.get() ?? "" }),
    transports: ["websocket", "polling"],
    tryAllTransports: false,
    reconnection: true,
    reconnectionAttempts: Infinity,
    reconnectionDelay: RECONNECT_DELAY_MS,
    reconnectionDelayMax: RECONNECT_DELAY_MAX_MS,
    randomizationFactor: 0.5,
    timeout: 10_000,
    autoConnect: true,
    forceNew: true,
  });
  created.on("connect_error", () => onConnectError(created));
  created.on("disconnect", (reason) => onDisconnect(created, reason));
  created.on("connect", () => {
    ownAttempts = 0;
    clearTimeout(retryTimer);
  });
  socket = created;
  return created;
}

export function disconnectRealtime(): void {
  clearTimeout(retryTimer);
  ownAttempts = 0;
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

/**
 * Sent only when it can go out now (volatile, and not while disconnected): a typing signal or a ping
 * held back during an outage would only arrive late, all at once.
 */
function sendNowOrNever(send: (current: RealtimeSocket) => void): void {
  if (socket?.connected) send(socket);
}

export function sendTyping(chatId: Id, isTyping: boolean): void {
  sendNowOrNever((current) => current.volatile.emit("typing:set", { chatId, isTyping }));
}

export function sendRead(chatId: Id, seq: number): void {
  socket?.emit("message:read", { chatId, seq });
}

export function sendPing(): void {
  sendNowOrNever((current) => current.volatile.emit("ping"));
}
