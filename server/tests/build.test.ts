import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, expect, test } from "vitest";

const serverDir = fileURLToPath(new URL("..", import.meta.url));
// Under the server folder, so that the bundle finds node_modules as dist/ does.
mkdirSync(join(serverDir, ".tmp"), { recursive: true });
const out = mkdtempSync(join(serverDir, ".tmp", "build-"));
const dataDir = mkdtempSync(join(tmpdir(), "ombrix-built-"));

afterAll(() => {
  rmSync(out, { recursive: true, force: true });
  rmSync(dataDir, { recursive: true, force: true });
});

const freePort = () =>
  new Promise<number>((resolve) => {
    const probe = createServer().listen(0, "127.0.0.1", () => {
      const address = probe.address();
      probe.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });

test("the built server runs as one plain node process: it answers, its checkpoint worker runs, and it stops on SIGTERM", async () => {
  execFileSync(process.execPath, ["build.mjs", out], { cwd: serverDir, stdio: "pipe" });
  const port = await freePort();
  // No loader: a TypeScript file or a workspace import left in the bundle fails right here.
  const child = spawn(process.execPath, [join(out, "main.js")], {
    env: { PATH: process.env.PATH, OMBRIX_PORT: String(port), OMBRIX_DATA_DIR: dataDir },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d: Buffer) => (output += d.toString()));
  child.stderr.on("data", (d: Buffer) => (output += d.toString()));
  const exited = new Promise<number | null>((resolve) => child.once("exit", (code) => resolve(code)));
  try {
    let health: unknown = null;
    for (let i = 0; i < 100 && health === null && child.exitCode === null; i++) {
      health = await fetch(`http://127.0.0.1:${port}/api/health`).then((r) => r.json(), () => null);
      if (health === null) await new Promise((r) => setTimeout(r, 100));
    }
    expect(health, output).toMatchObject({ database: true, broker: null });
    // Creating the database wrote to the log; the worker (a separate file of the build) cuts it once quiet.
    const log = join(dataDir, "ombrix.sqlite-wal");
    const deadline = Date.now() + 10_000;
    while ((!existsSync(log) || statSync(log).size > 0) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    expect(statSync(log).size, output).toBe(0);
  } finally {
    child.kill("SIGTERM");
  }
  expect(await exited, output).toBe(0);
});
