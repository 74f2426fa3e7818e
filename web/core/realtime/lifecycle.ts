import type { QueryClient } from "@tanstack/react-query";
import { requestNotificationPermission } from "../../platform";
import type { ServerEvents } from "@ombrix/protocol";
import { appState } from "../store/store";
import { refetchFailed } from "../cache/retryFailed";
import { onSessionRenewed } from "../session/refresh";
import { connectRealtime, disconnectRealtime, reviveRealtime, sendPing, showReconnecting } from "./connection";
import { createEventHandlers, defaultEffects, type RealtimeEffects } from "./events";

export const KEEP_ALIVE_MS = 25_000;
/** How often the wake-up check runs, and the gap between two runs that means the machine slept. */
export const WAKE_CHECK_MS = 5_000;
export const SLEPT_AFTER_MS = 15_000;

/**
 * Brings a connection the library gave up on back when there is reason to expect success: the
 * network returns, the page is shown again, the machine wakes from sleep, or a token refresh made by
 * anyone succeeds. Returns the function that stops watching.
 */
function watchForRevival(): () => void {
  const revive = () => reviveRealtime();
  const onVisible = () => {
    if (document.visibilityState === "visible") revive();
  };
  let lastCheck = Date.now();
  const wakeCheck = setInterval(() => {
    const now = Date.now();
    if (now - lastCheck > SLEPT_AFTER_MS) revive();
    lastCheck = now;
  }, WAKE_CHECK_MS);
  const stopRenewed = onSessionRenewed(revive);
  const hasWindow = typeof window !== "undefined" && typeof window.addEventListener === "function";
  if (hasWindow) {
    window.addEventListener("online", revive);
    document.addEventListener("visibilitychange", onVisible);
  }
  return () => {
    clearInterval(wakeCheck);
    stopRenewed();
    if (hasWindow) {
      window.removeEventListener("online", revive);
      document.removeEventListener("visibilitychange", onVisible);
    }
  };
}

/**
 * Runs the realtime connection while the signed-in layout is shown: connection states, keep-alive
 * and every received event. Returns the function that stops it and closes the connection.
 */
export function startRealtime(client: QueryClient, fx: RealtimeEffects = defaultEffects): () => void {
  const socket = connectRealtime();
  let keepAlive: ReturnType<typeof setInterval> | undefined;
  const store = appState;

  const onConnect = () => {
    store().setConnection("online");
    // The server is reachable again: what failed to load while it was not is fetched now.
    void refetchFailed(client);
    clearInterval(keepAlive);
    keepAlive = setInterval(sendPing, KEEP_ALIVE_MS);
    void requestNotificationPermission();
  };
  const onDisconnect = () => store().setConnection("offline");
  const onReconnectAttempt = showReconnecting;

  socket.on("connect", onConnect);
  socket.on("disconnect", onDisconnect);
  socket.io.on("reconnect_attempt", onReconnectAttempt);

  const handlers = createEventHandlers(client, fx);
  const bound: Array<[string, (payload: never) => void]> = [];
  for (const [event, handler] of Object.entries(handlers) as Array<[keyof ServerEvents, (p: never) => void]>) {
    // A malformed event must not break the connection's packet handling; it just changes nothing.
    // Events still queued when the client left the account must not write into the next one's cache.
    const safe = (payload: never) => {
      if (store().status !== "authed") return;
      try {
        handler(payload);
      } catch {
        // Ignored on purpose.
      }
    };
    socket.on(event, safe as never);
    bound.push([event, safe]);
  }
  if (socket.connected) onConnect();
  // A new connection's handshake is running: whatever the previous one showed no longer holds.
  else showReconnecting();
  const stopWatching = watchForRevival();

  return () => {
    clearInterval(keepAlive);
    stopWatching();
    socket.off("connect", onConnect);
    socket.off("disconnect", onDisconnect);
    socket.io.off("reconnect_attempt", onReconnectAttempt);
    for (const [event, safe] of bound) socket.off(event as keyof ServerEvents, safe as never);
    disconnectRealtime();
  };
}
