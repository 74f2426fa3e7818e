// @vitest-environment node
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SCRIPT = fileURLToPath(new URL("./bundle-budget.mjs", import.meta.url));

const MODULE_ENTRY = '<script type="module" crossorigin src="/assets/index-a.js"></script>';
// The desktop page: a classic start script names the entry it loads after the first paint.
const STARTED_ENTRY = '<script src="/start.js" defer data-entry="/assets/index-a.js"></script>';

/** A tiny built page: entry → shared chunk (static), entry → viewer chunk (on demand). */
function fixture(sharedBytes: number, entryTag = MODULE_ENTRY): string {
  const dist = mkdtempSync(join(tmpdir(), "budget-"));
  mkdirSync(join(dist, "assets"));
  writeFileSync(join(dist, "index.html"), `${entryTag}<link rel="modulepreload" href="/assets/vendor-b.js">`);
  writeFileSync(join(dist, "assets/index-a.js"), 'import{a as b}from"./shared-c.js";const v=()=>import(`./viewer-d.js`);');
  writeFileSync(join(dist, "assets/vendor-b.js"), "export const x=1;");
  // Random text does not compress, so the served and compressed sizes both grow with it.
  writeFileSync(join(dist, "assets/shared-c.js"), `export const a="${randomBytes(sharedBytes / 2).toString("hex")}";`);
  writeFileSync(join(dist, "assets/viewer-d.js"), "x".repeat(900_000));
  return dist;
}

const run = (dist: string) => spawnSync(process.execPath, [SCRIPT, dist], { encoding: "utf8" });

describe("bundle budget script", () => {
  it.each([MODULE_ENTRY, STARTED_ENTRY])("counts the page's scripts and their static imports, not the chunks loaded on demand: %s", (entryTag) => {
    const result = run(fixture(10_000, entryTag));
    expect(result.status).toBe(0);
    for (const file of ["assets/index-a.js", "assets/vendor-b.js", "assets/shared-c.js"]) {
      expect(result.stdout).toMatch(new RegExp(`${file}\\s+\\d+ B\\s+\\d+ B br`));
    }
    expect(result.stdout).toContain("loaded on demand (not counted): 1 chunks");
    expect(result.stdout).toMatch(/assets\/viewer-d\.js 900000 B/);
  });

  it("fails when the start-up scripts outgrow the budget", () => {
    const result = run(fixture(600_000));
    expect(result.status).toBe(1);
    expect(result.stderr).toContain("OVER BUDGET");
  });
});
