// One of the scale benchmark's client processes (bench/scale.ts starts several: one process cannot
// hold 10,000 sockets and still read them on time). Told over IPC whom to connect, it reports how long
// each connection took, and every `message:new` it receives with its arrival time on the shared clock.
import { io, type Socket } from "socket.io-client";

export type ToClients = { connect: { origin: string; tokens: string[]; parallel: number } } | { close: true };
export type FromClients =
  | { connected: number[]; failed: number }
  | { arrivals: [clientId: string, at: number][] };

const sockets: Socket[] = [];
/** Milliseconds on a clock all processes share (performance.now() alone starts anew in each). */
const now = () => performance.timeOrigin + performance.now();
let arrivals: [string, number][] = [];

const send = (message: FromClients) => process.send?.(message);

// Deliveries go back in batches: one IPC message per delivery would cost more than the delivery.
setInterval(() => {
  if (arrivals.length === 0) return;
  send({ arrivals });
  arrivals = [];
}, 20).unref();

function open(origin: string, token: string): Promise<number | null> {
  const started = now();
  return new Promise((resolve) => {
    const socket = io(origin, { auth: { token }, transports: ["websocket"], reconnection: false, forceNew: true });
    socket.on("message:new", (event: { message: { clientId: string } }) => arrivals.push([event.message.clientId, now()]));
    socket.once("ready", () => resolve(now() - started));
    socket.once("connect_error", () => resolve(null));
    sockets.push(socket);
  });
}

process.on("message", async (message: ToClients) => {
  if ("close" in message) {
    for (const socket of sockets) socket.close();
    process.exit(0);
  }
  const { origin, tokens, parallel } = message.connect;
  const connected: number[] = [];
  let failed = 0;
  let next = 0;
  // A few connections at a time, as people arrive, rather than all handshakes in one burst.
  await Promise.all(
    Array.from({ length: parallel }, async () => {
      while (next < tokens.length) {
        const token = tokens[next++] ?? "";
        const ms = await open(origin, token);
        if (ms === null) failed += 1;
        else connected.push(ms);
      }
    }),
  );
  send({ connected, failed });
});
