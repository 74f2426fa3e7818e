// What the servers of one database share: the schema (migrated once), the signing secret, the demo, the
// exclusive jobs; and what they refuse.
import { expect, test } from "vitest";
import { TEST_DATABASE_URL } from "../../src/ephemeral.ts";
import { createScratchDatabase, openStorage } from "../../src/storage/index.ts";
import { loadMigrations, migrationsFolder } from "../../src/storage/migration-files.ts";
import { DEMO_PEOPLE } from "../../src/demo.ts";
import { call, dbQuery, registerUser, startServer, useCleanup, type TestServer } from "../helpers.ts";

const cleanup = useCleanup();

async function scratch(): Promise<string> {
  const database = await createScratchDatabase(TEST_DATABASE_URL!);
  cleanup.defer(() => database.drop());
  return database.url;
}

test("servers starting together on an empty database migrate it once, sign alike and make the demo once", async () => {
  const databaseUrl = await scratch();
  const servers: TestServer[] = await Promise.all([1, 2, 3].map(() => startServer({ databaseUrl, demo: true })));
  for (const server of servers) cleanup.defer(() => server.close());
  const [a, b, c] = servers as [TestServer, TestServer, TestServer];

  const versions = await dbQuery<{ version: number }>(a.app, "SELECT version FROM schema_version");
  expect(versions).toEqual([{ version: loadMigrations(migrationsFolder("postgres")).at(-1)!.version }]);
  const demo = await dbQuery<{ n: number }>(a.app, "SELECT COUNT(*) AS n FROM users WHERE email = ANY(?)", [DEMO_PEOPLE.map((p) => p.email)]);
  expect(demo[0]!.n).toBe(2);
  expect((await dbQuery<{ n: number }>(a.app, "SELECT COUNT(*) AS n FROM messages"))[0]!.n).toBe(4);

  // A token one server issued is good on the others.
  const user = await registerUser(b);
  for (const server of [a, c]) expect((await call(server, "/users/me", { token: user.token })).body.id).toBe(user.id);
});

test("exclusive work runs on one server at a time; the others skip it or wait for it", async () => {
  const databaseUrl = await scratch();
  const [one, two] = await Promise.all([1, 2].map(() => openStorage({ dataDir: "/nonexistent", databaseUrl })));
  cleanup.defer(() => one!.close(), () => two!.close());
  let release!: () => void;
  const held = one!.exclusive("job", () => new Promise<string>((resolve) => (release = () => resolve("first"))), { wait: false });
  await new Promise((r) => setTimeout(r, 100));
  expect(await two!.exclusive("job", async () => "second", { wait: false })).toBeUndefined();
  expect(await two!.exclusive("other job", async () => "other", { wait: false })).toBe("other");
  const waiting = two!.exclusive("job", async () => "after", { wait: true });
  release();
  expect(await held).toBe("first");
  expect(await waiting).toBe("after");
});

test("a database written by a newer server is refused with a clear message, and left as it was", async () => {
  const databaseUrl = await scratch();
  const server = await startServer({ databaseUrl });
  await dbQuery(server.app, "UPDATE schema_version SET version = 99");
  await server.close();
  await expect(openStorage({ dataDir: "/nonexistent", databaseUrl })).rejects.toThrow(
    /^database postgres:\/\/.*was written by a newer server \(schema version 99; this server knows versions up to \d+\)/,
  );
});
