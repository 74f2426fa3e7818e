// PostgreSQL stopped under a running server and started again: clear refusals meanwhile, nothing
// half-written, and service back without a restart. The test has a PostgreSQL of its own to stop.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, expect, test } from "vitest";
import { StorageUnavailable } from "../../src/storage/index.ts";
import { call, dbQuery, registerUser, settle, startServer, type TestServer } from "../helpers.ts";

const LIB = fileURLToPath(new URL("../../../scripts/lib.sh", import.meta.url));
/** start_postgres / stop_postgres of scripts/lib.sh on the folder; start prints the address. */
const postgres = (what: "start" | "stop", dir: string) =>
  execFileSync("bash", ["-c", `source "$0" && ${what}_postgres "$1"`, LIB, dir], { encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] }).trim();

let dir: string;
let server: TestServer;
beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "ombrix-outage-"));
  server = await startServer({ databaseUrl: postgres("start", dir) });
}, 120_000);
afterAll(async () => {
  await server?.close();
  postgres("stop", dir);
  rmSync(dir, { recursive: true, force: true });
});

test("while the database is down requests get a clear 503, nothing is half-written, and service resumes by itself", { timeout: 120_000 }, async () => {
  const [anna, boris] = [await registerUser(server), await registerUser(server)];
  const chat = (await call(server, "/chats/direct", { token: anna.token, body: { userId: boris.id } })).body;
  const send = (clientId: string) => call(server, `/chats/${chat.id}/messages`, { token: anna.token, body: { clientId, text: clientId } });
  expect((await send("before-outage")).status).toBe(201);

  // A unit open at that moment: its connection breaks under it.
  let resume!: () => void;
  const open = server.app.storage.tx(async (repos) => {
    await repos.users.byId(anna.id);
    await new Promise<void>((resolve) => (resume = resolve));
    return repos.users.byId(anna.id);
  });
  await settle(100);
  postgres("stop", dir);
  resume();
  await expect(open).rejects.toBeInstanceOf(StorageUnavailable);
  const unavailable = { message: "База данных временно недоступна, повторите попытку позже", code: "DATABASE_UNAVAILABLE" };
  const during = await send("during-outage");
  expect(during).toMatchObject({ status: 503, body: unavailable });
  expect(during.headers.get("retry-after")).toBe("5");
  expect(await call(server, "/chats", { token: anna.token })).toMatchObject({ status: 503, body: unavailable });
  expect((await call(server, "/health")).body).toMatchObject({ database: false, databaseKind: "postgresql" });

  postgres("start", dir);
  // The pool opens new connections on its own; no restart of the server.
  let back = await call(server, "/chats", { token: anna.token });
  for (let i = 0; back.status !== 200 && i < 50; i += 1) {
    await settle(200);
    back = await call(server, "/chats", { token: anna.token });
  }
  expect(back.status).toBe(200);
  expect((await call(server, "/health")).body).toMatchObject({ database: true, databaseKind: "postgresql" });
  // The refused send left nothing behind: sent again, it is new, and stored once.
  expect((await send("during-outage")).status).toBe(201);
  const stored = await dbQuery(server.app, "SELECT id FROM messages WHERE client_id IN ('before-outage', 'during-outage')");
  expect(stored).toHaveLength(2);
});
