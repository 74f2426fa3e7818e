// The metrics address: off by default, and after a short workload it reports what happened.
import { afterEach, describe, expect, test } from "vitest";
import { loadConfig } from "../src/config.ts";
import { call, connect, registerUser, settle, startServer, type TestServer } from "./helpers.ts";

let server: TestServer | null = null;
afterEach(async () => {
  await server?.close();
  server = null;
});

/** The value of one sample line, `name{labels} value`; labels must all be present, in any order. */
function sample(text: string, name: string, labels: Record<string, string> = {}): number | undefined {
  for (const line of text.split("\n")) {
    const m = /^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$/.exec(line);
    if (!m || m[1] !== name) continue;
    const have = Object.fromEntries([...(m[2] ?? "").matchAll(/(\w+)="([^"]*)"/g)].map((l) => [l[1], l[2]]));
    if (Object.entries(labels).every(([k, v]) => have[k] === v)) return Number(m[3]);
  }
  return undefined;
}

describe("metrics", () => {
  test("settings: off unless a port is given, on loopback unless told otherwise", () => {
    expect(loadConfig({}).metrics).toBeNull();
    expect(loadConfig({ OMBRIX_METRICS_PORT: "9464" }).metrics).toEqual({ host: "127.0.0.1", port: 9464 });
    expect(loadConfig({ OMBRIX_METRICS_PORT: "9464", OMBRIX_METRICS_HOST: "0.0.0.0" }).metrics).toEqual({ host: "0.0.0.0", port: 9464 });
    expect(() => loadConfig({ OMBRIX_METRICS_PORT: "nine" })).toThrow(/OMBRIX_METRICS_PORT/);
  });

  test("without the setting nothing listens and the public address has no /metrics", async () => {
    server = await startServer();
    expect(server.app.metricsUrl).toBeNull();
    expect((await fetch(`${server.origin}/metrics`)).status).toBe(404);
  });

  test("a scrape after a short workload counts requests, messages, deliveries, sockets, transactions, sign-ins and uploads", async () => {
    server = await startServer({ metrics: { host: "127.0.0.1", port: 0 } });
    const url = server.app.metricsUrl!;
    expect(url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/metrics$/);
    // The public address does not serve them.
    expect((await fetch(`${server.origin}/metrics`)).status).toBe(404);

    const [anna, boris] = [await registerUser(server), await registerUser(server)];
    const device = await connect(server, boris.token);
    const chat = await call(server, "/chats/direct", { token: anna.token, body: { userId: boris.id } });
    for (const n of [1, 2, 3]) {
      const sent = await call(server, `/chats/${chat.body.id}/messages`, { token: anna.token, body: { clientId: `metrics-${n}`, text: `привет ${n}` } });
      expect(sent.status).toBe(201);
    }
    // A repeated send is the same message, not a new one.
    await call(server, `/chats/${chat.body.id}/messages`, { token: anna.token, body: { clientId: "metrics-1", text: "привет 1" } });
    await device.next("message:new", (p) => p.message.text === "привет 3");
    const wrong = await call(server, "/auth/login", { body: { identifier: anna.username, password: "not-the-password", platform: "linux" } });
    expect(wrong.status).toBe(401);
    const form = new FormData();
    form.append("file", new Blob([new Uint8Array(1234)], { type: "application/octet-stream" }), "a.bin");
    const upload = await fetch(`${server.base}/files`, { method: "POST", headers: { authorization: `Bearer ${anna.token}` }, body: form });
    expect(upload.status).toBe(201);
    await settle(50);

    const scraped = await fetch(url);
    expect(scraped.status).toBe(200);
    expect(scraped.headers.get("content-type")).toMatch(/^text\/plain; version=0\.0\.4/);
    const text = await scraped.text();
    const route = "/api/chats/:id/messages";
    expect(sample(text, "ombrix_http_request_duration_seconds_count", { method: "POST", route, status: "201" })).toBe(3);
    expect(sample(text, "ombrix_http_request_duration_seconds_count", { method: "POST", route, status: "200" })).toBe(1);
    expect(sample(text, "ombrix_http_request_duration_seconds_count", { method: "POST", route: "/api/auth/login", status: "401" })).toBe(1);
    expect(sample(text, "ombrix_http_request_duration_seconds_sum", { method: "POST", route, status: "201" })).toBeGreaterThan(0);
    // Route patterns only: no identifier of a chat appears as a label.
    expect(text).not.toContain(chat.body.id);
    expect(sample(text, "ombrix_messages_sent_total")).toBe(3);
    expect(sample(text, "ombrix_realtime_deliveries_total", { event: "message:new" })).toBeGreaterThanOrEqual(3);
    expect(sample(text, "ombrix_connected_sockets")).toBe(1);
    expect(sample(text, "ombrix_db_transaction_duration_seconds_count")).toBeGreaterThan(10);
    expect(sample(text, "ombrix_sign_in_failures_total", { reason: "credentials" })).toBe(1);
    expect(sample(text, "ombrix_uploads_total")).toBe(1);
    expect(sample(text, "ombrix_upload_bytes_total")).toBe(1234);
    expect(sample(text, "process_resident_memory_bytes")).toBeGreaterThan(0);
    expect(sample(text, "nodejs_eventloop_lag_p99_seconds")).toBeGreaterThanOrEqual(0);

    device.close();
    await settle();
    expect(sample(await (await fetch(url)).text(), "ombrix_connected_sockets")).toBe(0);
    expect((await fetch(url.replace(/metrics$/, "other"))).status).toBe(404);
  });
});
