import { existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, expect, test } from "vitest";
import { openDatabase, type Db } from "../src/storage/sqlite/database.ts";
import { startCheckpointer, type Checkpointer } from "../src/storage/sqlite/checkpointer.ts";

let dir: string;
let db: Db;
let checkpointer: Checkpointer | null;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "ombrix-checkpoint-"));
  db = openDatabase(dir).db;
  checkpointer = null;
});

afterEach(async () => {
  await checkpointer?.stop();
  db.close();
  rmSync(dir, { recursive: true, force: true });
});

const size = (name: string) => (existsSync(join(dir, name)) ? statSync(join(dir, name)).size : 0);
const databaseSize = () => size("ombrix.sqlite");
const logSize = () => size("ombrix.sqlite-wal");

async function until(check: () => boolean, ms = 5000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 25));
}

/** About 2000 log pages in one commit: more than SQLite's default checkpoint size, fewer than the fallback's. */
function writeBurst(rows = 2500): void {
  const insert = db.prepare("INSERT INTO filler VALUES (randomblob(3000))");
  db.transaction(() => {
    for (let i = 0; i < rows; i++) insert.run();
  })();
}

test("the worker copies committed pages into the database file by itself, and stops cleanly", async () => {
  checkpointer = startCheckpointer(db, { activeMs: 50 });
  db.exec("CREATE TABLE filler (data BLOB)");
  const before = databaseSize();
  writeBurst();
  await until(() => databaseSize() > before + 5_000_000);
  expect(databaseSize()).toBeGreaterThan(before + 5_000_000);
  await checkpointer.stop();
  checkpointer = null;
  expect((db.prepare("SELECT COUNT(*) AS n FROM filler").get() as { n: number }).n).toBe(2500);
});

test.each([
  ["stays between the bursts", 60_000],
  ["ends between the bursts and is started again", 50],
])("once writing stops the log is cut to nothing, and a later burst is noticed: the worker %s", async (_, lingerMs) => {
  // The slow safety look is out of reach here: only the log file's own changes may wake anything.
  checkpointer = startCheckpointer(db, { activeMs: 50, lingerMs, safetyMs: 600_000 });
  db.exec("CREATE TABLE filler (data BLOB)");
  for (const burst of [1, 2]) {
    writeBurst();
    expect(logSize()).toBeGreaterThan(5_000_000);
    await until(() => logSize() === 0);
    expect(logSize(), `log after burst ${burst}`).toBe(0);
    // Asleep (or gone) by now; the next burst must still be noticed.
    await new Promise((r) => setTimeout(r, 300));
  }
  expect(databaseSize()).toBeGreaterThan(10_000_000);
  expect((db.prepare("SELECT COUNT(*) AS n FROM filler").get() as { n: number }).n).toBe(5000);
});

test("a log cut while the server's connection keeps reading and writing loses nothing", async () => {
  checkpointer = startCheckpointer(db, { activeMs: 20, lingerMs: 30, safetyMs: 600_000 });
  db.exec("CREATE TABLE counter (n INTEGER)");
  const insert = db.prepare("INSERT INTO counter VALUES (?)");
  const count = db.prepare("SELECT COUNT(*) AS n FROM counter");
  // Short writes with pauses longer than a round: the log is cut, and the worker ends and starts again, between them.
  for (let i = 1; i <= 40; i++) {
    insert.run(i);
    expect((count.get() as { n: number }).n).toBe(i);
    await new Promise((r) => setTimeout(r, i % 4 === 0 ? 80 : 5));
  }
  await until(() => logSize() === 0);
  expect(logSize()).toBe(0);
  const reopened = openDatabase(dir).db;
  try {
    expect((reopened.prepare("SELECT COUNT(*) AS n, SUM(n) AS total FROM counter").get() as { n: number; total: number })).toEqual({ n: 40, total: 820 });
  } finally {
    reopened.close();
  }
});
