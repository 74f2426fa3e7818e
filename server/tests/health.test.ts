import { afterAll, beforeAll, expect, test } from "vitest";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildApp, type App } from "../src/app.ts";
import { loadConfig } from "../src/config.ts";

let app: App;
let base: string;
const dataDir = mkdtempSync(join(tmpdir(), "ombrix-health-"));

beforeAll(async () => {
  app = await buildApp({ ...loadConfig({}), dataDir, port: 0 });
  await app.http.listen({ host: "127.0.0.1", port: 0 });
  const addr = app.http.server.address();
  if (!addr || typeof addr === "string") throw new Error("no address");
  base = `http://127.0.0.1:${addr.port}`;
});
afterAll(async () => {
  await app.close();
  rmSync(dataDir, { recursive: true, force: true });
});

test("health reports a database that answers, backed by a real SQLite file", async () => {
  const res = await fetch(`${base}/api/health`);
  expect(res.status).toBe(200);
  expect(await res.json()).toEqual({ database: true });
  expect(existsSync(join(dataDir, "ombrix.sqlite"))).toBe(true);
});
