// What the server log says about requests and socket events, and that failures are answered alike.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pino } from "pino";
import { afterEach, beforeEach, expect, test } from "vitest";
import { buildApp, type App } from "../src/app.ts";
import { loadConfig } from "../src/config.ts";
import { call, connect, registerUser, sqliteDb, type Device, type TestServer } from "./helpers.ts";

let dir: string;
let app: App;
let server: TestServer;
let device: Device | undefined;

beforeEach(async () => {
  dir = mkdtempSync(join(tmpdir(), "ombrix-logs-"));
  const config = { ...loadConfig({ NODE_ENV: "development", OMBRIX_ARGON2_MEMORY_KIB: "64", OMBRIX_ARGON2_TIME_COST: "1" }), dataDir: dir, webDir: join(dir, "no-web"), port: 0 };
  // Into this test's own file, and into the suite's log as well (which is checked for secrets).
  const shared = process.env.OMBRIX_TEST_LOG;
  const streams = [join(dir, "server.log"), ...(shared ? [shared] : [])].map((dest) => ({ stream: pino.destination({ dest, sync: true, append: true }) }));
  app = await buildApp(config, { log: () => {}, logTo: pino.multistream(streams) });
  await app.http.listen({ host: "127.0.0.1", port: 0 });
  const origin = `http://127.0.0.1:${(app.http.server.address() as { port: number }).port}`;
  config.publicUrl = origin;
  server = { app, origin, base: `${origin}/api`, dataDir: dir, close: async () => {} };
});
afterEach(async () => {
  device?.close();
  device = undefined;
  await app.close();
  rmSync(dir, { recursive: true, force: true });
});

const lines = () =>
  readFileSync(join(dir, "server.log"), "utf8")
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l) as Record<string, any>);

test("each request is one line with its id, method, route (not its address), status and time", async () => {
  const user = await registerUser(server);
  await call(server, `/users/${user.id}?x=1`, { token: user.token });
  await call(server, "/chats/unknown1234", { token: user.token });
  const requests = lines().filter((l) => l.msg === "request");
  const profile = requests.find((l) => l.route === "/api/users/:id")!;
  expect(profile).toMatchObject({ method: "GET", status: 200, level: 30 });
  expect(typeof profile.reqId).toBe("string");
  expect(typeof profile.ms).toBe("number");
  expect(requests.find((l) => l.route === "/api/chats/:id")).toMatchObject({ status: 404 });
  expect(new Set(requests.map((l) => l.reqId)).size).toBe(requests.length);
  // Addresses (with identifiers and queries) stay out of the log.
  expect(readFileSync(join(dir, "server.log"), "utf8")).not.toContain(user.id);
});

test("an unexpected failure answers 500 and is logged once, with its stack and the request's id", async () => {
  const user = await registerUser(server);
  sqliteDb(app).close();
  const res = await call(server, "/users/me", { token: user.token });
  expect(res.status).toBe(500);
  expect(res.body).toEqual({ message: "Внутренняя ошибка сервера", code: "INTERNAL" });
  const errors = lines().filter((l) => l.level >= 50);
  expect(errors).toHaveLength(1);
  expect(errors[0]!.msg).toBe("request failed");
  expect(errors[0]!.err.stack).toMatch(/database connection is not open[\s\S]*\n\s+at /);
  const request = lines().find((l) => l.msg === "request" && l.status === 500)!;
  expect(errors[0]!.reqId).toBe(request.reqId);
});

test("socket events answer as the HTTP route would, and failures are logged with the event's name", async () => {
  const user = await registerUser(server);
  device = await connect(server, user.token);
  const ack = (event: string, payload: unknown) => device!.socket.timeout(3000).emitWithAck(event, payload);

  expect(await ack("message:read", { chatId: "unknown1234", seq: 1 })).toEqual({ message: "Чат не найден", code: "CHAT_NOT_FOUND" });
  const http = await call(server, "/chats/unknown1234/read", { token: user.token, body: { seq: 1 } });
  expect(http.body).toEqual({ message: "Чат не найден", code: "CHAT_NOT_FOUND" });
  expect(await ack("message:read", { chatId: "x", seq: -1 })).toMatchObject({ code: "VALIDATION_ERROR" });
  expect(await ack("ping", undefined)).toEqual({ ok: true });

  sqliteDb(app).close();
  expect(await ack("message:read", { chatId: "unknown1234", seq: 1 })).toEqual({ message: "Внутренняя ошибка сервера", code: "INTERNAL" });
  const refused = lines().filter((l) => l.msg === "socket event refused");
  expect(refused.map((l) => [l.event, l.code])).toEqual([
    ["message:read", "CHAT_NOT_FOUND"],
    ["message:read", "VALIDATION_ERROR"],
  ]);
  const failed = lines().filter((l) => l.msg === "socket event failed");
  expect(failed).toHaveLength(1);
  expect(failed[0]).toMatchObject({ event: "message:read", userId: user.id, level: 50 });
  expect(failed[0]!.err.stack).toContain("database connection is not open");
});
