import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { collectDefaultMetrics, Counter, Gauge, Histogram, Registry } from "prom-client";

/** What the server counts. Without metrics enabled every call does nothing. */
export interface Metrics {
  request(method: string, route: string, status: number, seconds: number): void;
  messageSent(): void;
  delivered(event: string): void;
  transaction(seconds: number): void;
  signInFailed(reason: "credentials" | "limited"): void;
  uploaded(bytes: number): void;
  /** Reads the number of connected sockets at each scrape. */
  countSockets(read: () => number): void;
}

export const noMetrics: Metrics = {
  request() {},
  messageSent() {},
  delivered() {},
  transaction() {},
  signInFailed() {},
  uploaded() {},
  countSockets() {},
};

/** Metrics kept in a registry of their own, so that several servers in one process do not mix. */
export function createMetrics(): Metrics & { registry: Registry } {
  const registry = new Registry();
  // Process memory, CPU, event-loop delay (with percentiles), heap and handles.
  collectDefaultMetrics({ register: registry });
  const requests = new Histogram({
    name: "ombrix_http_request_duration_seconds",
    help: "HTTP requests by method, route pattern and status, with their durations",
    labelNames: ["method", "route", "status"] as const,
    buckets: [0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10],
    registers: [registry],
  });
  const messages = new Counter({ name: "ombrix_messages_sent_total", help: "Messages stored by a send (repeats of the same send not counted)", registers: [registry] });
  const deliveries = new Counter({
    name: "ombrix_realtime_deliveries_total",
    help: "Realtime events handed to Socket.IO, by event name (one per user or chat addressed)",
    labelNames: ["event"] as const,
    registers: [registry],
  });
  const transactions = new Histogram({
    name: "ombrix_db_transaction_duration_seconds",
    help: "Time from the start of a database unit of work to its commit or rollback",
    buckets: [0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.5],
    registers: [registry],
  });
  const failedSignIns = new Counter({
    name: "ombrix_sign_in_failures_total",
    help: "Refused sign-ins: wrong name or password, or refused by the attempt limit",
    labelNames: ["reason"] as const,
    registers: [registry],
  });
  const uploads = new Counter({ name: "ombrix_uploads_total", help: "Completed uploads", registers: [registry] });
  const uploadBytes = new Counter({ name: "ombrix_upload_bytes_total", help: "Bytes of completed uploads", registers: [registry] });
  let readSockets = () => 0;
  new Gauge({
    name: "ombrix_connected_sockets",
    help: "Socket.IO connections open now",
    registers: [registry],
    collect() {
      this.set(readSockets());
    },
  });
  return {
    registry,
    request: (method, route, status, seconds) => requests.observe({ method, route, status: String(status) }, seconds),
    messageSent: () => messages.inc(),
    delivered: (event) => deliveries.inc({ event }),
    transaction: (seconds) => transactions.observe(seconds),
    signInFailed: (reason) => failedSignIns.inc({ reason }),
    uploaded(bytes) {
      uploads.inc();
      uploadBytes.inc(bytes);
    },
    countSockets(read) {
      readSockets = read;
    },
  };
}

/** `GET /metrics` on an address of its own, apart from the public one. */
export async function serveMetrics(registry: Registry, host: string, port: number): Promise<{ url: string; close(): Promise<void> }> {
  const server: Server = createServer((req, res) => {
    if (req.method !== "GET" || (req.url ?? "").split("?")[0] !== "/metrics") {
      res.writeHead(404, { "content-type": "text/plain" }).end("Only GET /metrics is served here\n");
      return;
    }
    registry.metrics().then(
      (text) => res.writeHead(200, { "content-type": registry.contentType }).end(text),
      (error: unknown) => res.writeHead(500, { "content-type": "text/plain" }).end(`${String(error)}\n`),
    );
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve());
  });
  const { port: bound } = server.address() as AddressInfo;
  return {
    url: `http://${host.includes(":") ? `[${host}]` : host}:${bound}/metrics`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
