import { hostname } from "node:os";
import { afterAll, beforeAll, expect, test } from "vitest";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, gzipSync } from "node:zlib";
import { loadConfig } from "../src/config.ts";
import { breakDatabase, onPostgres, startServer, type TestServer } from "./helpers.ts";

let server: TestServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());

test("health reports a database that answers; only SQLite keeps its file and the signing secret in the data folder", async () => {
  const res = await fetch(`${server.base}/health`);
  expect(res.status).toBe(200);
  // Without a broker: which database and which instance (host name and port by default), no link.
  const databaseKind = onPostgres ? "postgresql" : "sqlite";
  expect(await res.json()).toEqual({ database: true, databaseKind, broker: null, instance: `${hostname()}:${new URL(server.origin).port}` });
  // With PostgreSQL the SQLite file is never opened, and the secret is the one every server shares.
  expect(existsSync(join(server.dataDir, "ombrix.sqlite"))).toBe(!onPostgres);
  if (onPostgres) expect(existsSync(join(server.dataDir, "signing-secret"))).toBe(false);
  else expect(readFileSync(join(server.dataDir, "signing-secret"), "utf8").length).toBeGreaterThanOrEqual(43);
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
    // A rebuild while the server runs is served at once.
    mkdirSync(join(webDir, "assets"));
    writeFileSync(join(webDir, "assets", "later.js"), "export {};");
    const asset = await fetch(`${withWeb.origin}/assets/later.js`);
    expect(asset.status).toBe(200);
    expect(asset.headers.get("content-type")).toContain("javascript");
    for (const path of ["/", "/chats/some-chat", "/index.html"]) {
      const page = await fetch(`${withWeb.origin}${path}`);
      expect(page.status).toBe(200);
      expect(await page.text()).toContain("<title>Ombrix</title>");
    }
    // The page and its files run only our own scripts, cannot be framed and leak no addresses.
    for (const res of [await fetch(`${withWeb.origin}/`), await fetch(`${withWeb.origin}/chats/x1234567`), asset]) {
      expect(res.headers.get("content-security-policy")).toBe("script-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
      expect(res.headers.get("x-content-type-options")).toBe("nosniff");
      expect(res.headers.get("referrer-policy")).toBe("no-referrer");
    }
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
    await breakDatabase(broken.app);
    const res = await fetch(`${broken.base}/health`);
    expect(res.status).toBe(200);
    expect(await res.json()).toMatchObject({ database: false });
  } finally {
    await broken.close();
  }
});

test("built assets go out precompressed by Accept-Encoding; hashed ones are cached for good, the page revalidated", async () => {
  const webDir = join(server.dataDir, "web-compressed");
  mkdirSync(join(webDir, "assets"), { recursive: true });
  const script = `export const greeting = ${JSON.stringify("привет ".repeat(2000))};`;
  writeFileSync(join(webDir, "assets", "index-Ab3dE_9x.js"), script);
  writeFileSync(join(webDir, "index.html"), `<!doctype html><title>Ombrix</title>${"<!-- filler -->".repeat(200)}`);
  // What the web build writes beside its files.
  for (const file of [join(webDir, "assets", "index-Ab3dE_9x.js"), join(webDir, "index.html")]) {
    writeFileSync(`${file}.br`, brotliCompressSync(readFileSync(file)));
    writeFileSync(`${file}.gz`, gzipSync(readFileSync(file)));
  }
  const withWeb = await startServer({ webDir });
  try {
    const asset = join(webDir, "assets", "index-Ab3dE_9x.js");
    for (const [accept, encoding, file] of [["br, gzip", "br", `${asset}.br`], ["gzip", "gzip", `${asset}.gz`], ["identity", null, asset]] as const) {
      const res = await fetch(`${withWeb.origin}/assets/index-Ab3dE_9x.js`, { headers: { "accept-encoding": accept } });
      expect(res.status).toBe(200);
      expect(res.headers.get("content-encoding")).toBe(encoding);
      // The stored copy itself went out: fetch decodes it, the length is the file's.
      expect(Number(res.headers.get("content-length"))).toBe(statSync(file).size);
      expect(await res.text()).toBe(script);
      expect(res.headers.get("vary")?.toLowerCase()).toContain("accept-encoding");
      expect(res.headers.get("cache-control")).toBe("public, max-age=31536000, immutable");
      expect(res.headers.get("content-type")).toContain("javascript");
    }
    for (const path of ["/", "/chats/x"]) {
      const page = await fetch(`${withWeb.origin}${path}`, { headers: { "accept-encoding": "br" } });
      expect(page.headers.get("cache-control")).toBe("no-cache");
      expect(page.headers.get("content-type")).toContain("text/html");
    }
  } finally {
    await withWeb.close();
  }
});

test("the development server's origins are allowed only in development mode or when configured", async () => {
  const dev = ["http://127.0.0.1:5173", "http://localhost:5173"];
  expect(loadConfig({ OMBRIX_PORT: "4000" }).origins).toEqual(["ombrix://app", "http://ombrix.localhost", "http://127.0.0.1:4000"]);
  expect(loadConfig({ NODE_ENV: "development", OMBRIX_PORT: "4000" }).origins).toEqual(["ombrix://app", "http://ombrix.localhost", ...dev, "http://127.0.0.1:4000"]);
  expect(loadConfig({ OMBRIX_ORIGINS: "http://localhost:5173/, https://chat.example" }).origins).toEqual(["http://localhost:5173", "https://chat.example"]);

  const production = await startServer({ origins: loadConfig({}).origins, development: false });
  try {
    for (const origin of dev) {
      const preflight = await fetch(`${production.base}/chats`, { method: "OPTIONS", headers: { origin, "access-control-request-method": "GET" } });
      expect(preflight.headers.get("access-control-allow-origin"), origin).toBeNull();
    }
  } finally {
    await production.close();
  }
});
