// The storage under the services: units of work, the mapping of driver errors, and migrations.
import Database from "better-sqlite3";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { StorageConflict } from "../src/storage/index.ts";
import { openSqliteStorage, type SqliteStorage } from "../src/storage/sqlite/storage.ts";
import { loadMigrations, migrate } from "../src/storage/sqlite/migrate.ts";
import { openDatabase } from "../src/storage/sqlite/database.ts";
import { migrationsFolder } from "../src/storage/migration-files.ts";
import { useCleanup } from "./helpers.ts";

const cleanup = useCleanup("storage");

function storage(): SqliteStorage {
  const opened = openSqliteStorage(cleanup.tempDir());
  cleanup.defer(() => opened.close());
  return opened;
}

const user = (id: string) => ({ id, email: `${id}@example.test`, username: id, display_name: id, password_hash: "x", created_at: 1 });

describe("units of work", () => {
  test("units started together never interleave: each sees only committed work, in the order they started", async () => {
    const store = storage();
    const trace: string[] = [];
    // Each unit reads, yields several times, then writes what it read plus one: interleaved units would
    // read the same count and lose an increment.
    const step = (name: string) =>
      store.tx(async (repos) => {
        trace.push(`${name} begins`);
        const count = (await repos.users.search("nobody", "counter", 100)).length;
        for (let i = 0; i < 3; i += 1) await Promise.resolve();
        await repos.users.insert(user(`counter${count}`));
        trace.push(`${name} ends`);
        return count;
      });
    const counts = await Promise.all(["a", "b", "c", "d"].map(step));
    expect(counts).toEqual([0, 1, 2, 3]);
    expect(trace).toEqual(["a begins", "a ends", "b begins", "b ends", "c begins", "c ends", "d begins", "d ends"]);
  });

  test("a unit that throws leaves nothing behind, and its after-commit step does not run; the next unit goes on", async () => {
    const store = storage();
    const committed: string[] = [];
    const failing = store.tx(
      async (repos) => {
        await repos.users.insert(user("ghost"));
        throw new Error("changed my mind");
      },
      () => committed.push("ghost"),
    );
    const next = store.tx(async (repos) => (await repos.users.byId("ghost")) ?? null, () => committed.push("next"));
    await expect(failing).rejects.toThrow("changed my mind");
    expect(await next).toBeNull();
    expect(committed).toEqual(["next"]);
  });

  test("after-commit steps run in commit order, before any later unit starts", async () => {
    const store = storage();
    const order: string[] = [];
    await Promise.all(
      ["first", "second", "third"].map((name) =>
        store.tx(
          async (repos) => {
            order.push(`${name} works`);
            await repos.users.byId(name);
          },
          () => order.push(`${name} announced`),
        ),
      ),
    );
    expect(order).toEqual(["first works", "first announced", "second works", "second announced", "third works", "third announced"]);
  });

  test("a taken unique value surfaces as the domain's conflict, not the driver's error", async () => {
    const store = storage();
    await store.tx((repos) => repos.users.insert(user("anna")));
    const second = store.tx((repos) => repos.users.insert({ ...user("other"), email: "anna@example.test" }));
    await expect(second).rejects.toBeInstanceOf(StorageConflict);
  });
});

describe("migrations", () => {
  const versionOf = (file: string) => {
    const db = new Database(file, { readonly: true });
    try {
      return (db.prepare("SELECT version FROM schema_version").all() as { version: number }[]).map((r) => r.version);
    } finally {
      db.close();
    }
  };

  test("a new database gets every migration and records the newest version once", () => {
    const dir = cleanup.tempDir();
    openDatabase(dir).db.close();
    const latest = loadMigrations().at(-1)!.version;
    expect(latest).toBeGreaterThanOrEqual(2);
    expect(versionOf(join(dir, "ombrix.sqlite"))).toEqual([latest]);
    // A second start changes nothing.
    openDatabase(dir).db.close();
    expect(versionOf(join(dir, "ombrix.sqlite"))).toEqual([latest]);
  });

  test("a database written by a newer server is refused, untouched, with a message that says so", () => {
    const dir = cleanup.tempDir();
    openDatabase(dir).db.close();
    const file = join(dir, "ombrix.sqlite");
    const db = new Database(file);
    db.prepare("UPDATE schema_version SET version = 99").run();
    db.close();
    expect(() => openDatabase(dir)).toThrow(
      new RegExp(`database .*ombrix\\.sqlite was written by a newer server \\(schema version 99; this server knows versions up to \\d+\\)`),
    );
    expect(versionOf(file)).toEqual([99]);
  });

  test("pending migrations apply all together or not at all", () => {
    const folder = join(cleanup.tempDir(), "migrations");
    mkdirSync(folder);
    writeFileSync(join(folder, "0001_first.sql"), "CREATE TABLE a (x INTEGER);");
    writeFileSync(join(folder, "0002_second.sql"), "CREATE TABLE b (x INTEGER); INSERT INTO missing VALUES (1);");
    const db = new Database(":memory:");
    cleanup.defer(() => db.close());
    expect(() => migrate(db, loadMigrations(folder))).toThrow(/no such table: missing/);
    const tables = (db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('a', 'b')").all() as { name: string }[]).map((r) => r.name);
    expect(tables).toEqual([]);
    expect(db.prepare("SELECT MAX(version) AS v FROM schema_version").get()).toEqual({ v: null });

    writeFileSync(join(folder, "0002_second.sql"), "CREATE TABLE b (x INTEGER);");
    expect(migrate(db, loadMigrations(folder))).toBe(0);
    expect(db.prepare("SELECT version FROM schema_version").all()).toEqual([{ version: 2 }]);
  });

  test("a gap in the numbering is a packaging fault named at start", () => {
    const folder = join(cleanup.tempDir(), "migrations");
    mkdirSync(folder);
    writeFileSync(join(folder, "0001_first.sql"), "SELECT 1;");
    writeFileSync(join(folder, "0003_third.sql"), "SELECT 1;");
    expect(() => loadMigrations(folder)).toThrow("migration 0003_third.sql");
  });

  test("migration files are read from the one folder a bundled build copies", () => {
    expect(migrationsFolder("sqlite")).toMatch(/[/\\]storage[/\\]sqlite[/\\]migrations[/\\]$/);
    expect(loadMigrations(migrationsFolder("sqlite")).map((m) => m.name)[0]).toBe("0001_initial.sql");
  });
});
