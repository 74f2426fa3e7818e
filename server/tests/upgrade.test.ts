// A data folder written by an earlier release (tests/fixtures/upgrade, made by make-upgrade-fixture.ts)
// opens in place with this code and serves the same records that release served.
import { cpSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, expect, test } from "vitest";
import { buildApp, type App } from "../src/app.ts";
import { AccessTokens, loadSigningSecret } from "../src/auth/tokens.ts";
import { loadConfig } from "../src/config.ts";

interface Fixture {
  people: Record<string, { id: string; sessionId: string; refreshToken: string }>;
  otherDevice: { user: string; refreshToken: string };
  files: { url: string }[];
  answers: { user: string; path: string; status: number; body: unknown }[];
}

const FIXTURE = fileURLToPath(new URL("./fixtures/upgrade/", import.meta.url));
const fixture = JSON.parse(readFileSync(join(FIXTURE, "expected.json"), "utf8")) as Fixture;

let dataDir: string;
let app: App;
let base: string;
const tokens = new Map<string, string>();

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "ombrix-upgrade-"));
  cpSync(join(FIXTURE, "data"), dataDir, { recursive: true });
  app = await buildApp(
    { ...loadConfig({ OMBRIX_ARGON2_MEMORY_KIB: "64", OMBRIX_ARGON2_TIME_COST: "1" }), dataDir, webDir: join(dataDir, "no-web"), port: 0 },
    { log: () => {} },
  );
  await app.http.listen({ host: "127.0.0.1", port: 0 });
  base = `http://127.0.0.1:${(app.http.server.address() as { port: number }).port}/api`;
  // Access tokens for the stored sessions, signed with the folder's own secret.
  const signer = new AccessTokens(loadSigningSecret(dataDir), 900);
  for (const [name, person] of Object.entries(fixture.people)) tokens.set(name, signer.issue(person.id, person.sessionId));
});
afterAll(async () => {
  await app?.close();
  rmSync(dataDir, { recursive: true, force: true });
});

/** Sessions are listed by last use, which any request moves forward: compared without it, by id. */
function comparable(path: string, body: unknown): unknown {
  if (path !== "/auth/sessions" || !Array.isArray(body)) return body;
  return body.map(({ lastUsedAt: _, ...rest }: { lastUsedAt: string; id: string }) => rest).sort((a, b) => (a.id < b.id ? -1 : 1));
}

test("every record the earlier release served is served the same", async () => {
  expect(fixture.answers.length).toBeGreaterThan(50);
  for (const answer of fixture.answers) {
    const res = await fetch(`${base}${answer.path}`, { headers: { authorization: `Bearer ${tokens.get(answer.user)}` } });
    const body = (await res.json()) as unknown;
    expect({ status: res.status, body: comparable(answer.path, body) }, `${answer.user} ${answer.path}`).toEqual({
      status: answer.status,
      body: comparable(answer.path, answer.body),
    });
  }
});

test("stored files and refresh tokens keep working", async () => {
  for (const { url } of fixture.files) {
    const res = await fetch(`${base}${url}`);
    const key = url.split("/")[2]!;
    expect(res.status, url).toBe(200);
    expect(Buffer.from(await res.arrayBuffer())).toEqual(readFileSync(join(FIXTURE, "data", "files", key)));
  }
  const refreshes = [
    ...Object.entries(fixture.people).map(([name, p]) => ({ name, token: p.refreshToken })),
    { name: fixture.otherDevice.user, token: fixture.otherDevice.refreshToken },
  ];
  for (const { name, token } of refreshes) {
    const res = await fetch(`${base}/auth/refresh`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ refreshToken: token, platform: "linux" }) });
    expect(res.status, name).toBe(200);
    expect(((await res.json()) as { user: { id: string } }).user.id).toBe(fixture.people[name]!.id);
  }
});
