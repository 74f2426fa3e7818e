import { afterAll, beforeAll, expect, test } from "vitest";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startServer, type TestServer } from "./helpers.ts";

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());

test("health reports a database that answers, backed by a real SQLite file, and a generated signing secret", async () => {
  const res = await fetch(`${server.base}/health`);
  expect(res.status).toBe(200);
  expect(await res.json()).toEqual({ database: true });
  expect(existsSync(join(server.dataDir, "ombrix.sqlite"))).toBe(true);
  expect(readFileSync(join(server.dataDir, "signing-secret"), "utf8").length).toBeGreaterThanOrEqual(43);
});

test("CORS answers with credentials for allowed origins only", async () => {
  // The desktop hosts' private origins: Linux, then Windows.
  for (const origin of ["ombrix://app", "http://ombrix.localhost"]) {
    const allowed = await fetch(`${server.base}/health`, { headers: { origin } });
    expect(allowed.headers.get("access-control-allow-origin")).toBe(origin);
    expect(allowed.headers.get("access-control-allow-credentials")).toBe("true");
  }
  const preflight = await fetch(`${server.base}/chats`, {
    method: "OPTIONS",
    headers: { origin: "http://localhost:5173", "access-control-request-method": "PATCH", "access-control-request-headers": "authorization,x-csrf-token,content-type" },
  });
  expect(preflight.status).toBe(204);
  expect(preflight.headers.get("access-control-allow-methods")).toContain("PATCH");
  const foreign = await fetch(`${server.base}/health`, { headers: { origin: "https://evil.example" } });
  expect(foreign.headers.get("access-control-allow-origin")).toBeNull();
});

test("the web build is served at / with its index for page paths; API paths stay JSON", async () => {
  const webDir = join(server.dataDir, "web");
  mkdirSync(webDir);
  writeFileSync(join(webDir, "index.html"), "<!doctype html><title>Ombrix</title>");
  const withWeb = await startServer({ webDir });
  try {
    for (const path of ["/", "/chats/some-chat"]) {
      const page = await fetch(`${withWeb.origin}${path}`);
      expect(page.status).toBe(200);
      expect(await page.text()).toContain("<title>Ombrix</title>");
    }
    // A rebuild while the server runs is served at once.
    mkdirSync(join(webDir, "assets"));
    writeFileSync(join(webDir, "assets", "later.js"), "export {};");
    const asset = await fetch(`${withWeb.origin}/assets/later.js`);
    expect(asset.status).toBe(200);
    expect(asset.headers.get("content-type")).toContain("javascript");
    const api = await fetch(`${withWeb.origin}/api/unknown`);
    expect(api.status).toBe(404);
    expect(await api.json()).toMatchObject({ code: "NOT_FOUND" });
  } finally {
    await withWeb.close();
  }
});

test("health turns false when the database stops answering", async () => {
  const broken = await startServer();
  try {
    broken.app.db.close();
    const res = await fetch(`${broken.base}/health`);
    expect(res.status).toBe(200);
    expect(await res.json()).toEqual({ database: false });
  } finally {
    await broken.close();
  }
});
