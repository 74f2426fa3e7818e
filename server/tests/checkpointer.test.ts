import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, test } from "vitest";
import { openDatabase } from "../src/storage/sqlite/database.ts";
import { startCheckpointer } from "../src/storage/sqlite/checkpointer.ts";

test("the worker copies committed pages into the database file by itself, and stops cleanly", async () => {
  const dir = mkdtempSync(join(tmpdir(), "ombrix-checkpoint-"));
  const { db } = openDatabase(dir);
  try {
    const checkpointer = startCheckpointer(db, 50);
    db.exec("CREATE TABLE filler (data BLOB)");
    const insert = db.prepare("INSERT INTO filler VALUES (randomblob(3000))");
    const before = statSync(join(dir, "ombrix.sqlite")).size;
    // About 2000 pages: more than SQLite's default checkpoint size, fewer than the fallback's.
    db.transaction(() => {
      for (let i = 0; i < 2500; i++) insert.run();
    })();
    const deadline = Date.now() + 5000;
    while (statSync(join(dir, "ombrix.sqlite")).size < before + 5_000_000 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 25));
    expect(statSync(join(dir, "ombrix.sqlite")).size).toBeGreaterThan(before + 5_000_000);
    await checkpointer.stop();
    expect((db.prepare("SELECT COUNT(*) AS n FROM filler").get() as { n: number }).n).toBe(2500);
  } finally {
    db.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
