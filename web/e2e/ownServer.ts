import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const WEB = fileURLToPath(new URL("..", import.meta.url));
const SERVER = join(WEB, "..", "server");
const TSX = join(WEB, "..", "node_modules", ".bin", "tsx");

/**
 * A server of the test file's own, which the test can stop and start again on the same address and
 * data, so the page meets a server that is really gone and really back (the shared server of the
 * suite must stay up for the other files).
 */
export class OwnServer {
  readonly origin: string;
  private readonly dataDir = mkdtempSync(join(tmpdir(), "ombrix-e2e-own-"));
  private process: ChildProcess | null = null;

  constructor(readonly port: number) {
    this.origin = `http://127.0.0.1:${port}`;
  }

  async start(): Promise<void> {
    if (this.process) return;
    // A process group of its own, so that stopping it ends the runner and the server it started.
    const child = spawn(TSX, ["src/main.ts"], {
      cwd: SERVER,
      detached: true,
      stdio: "ignore",
      env: {
        ...process.env,
        OMBRIX_HOST: "127.0.0.1",
        OMBRIX_PORT: String(this.port),
        OMBRIX_DATA_DIR: this.dataDir,
        OMBRIX_WEB_DIR: join(WEB, "dist"),
        NODE_ENV: "development",
        OMBRIX_STOP_GRACE_MS: "200",
      },
    });
    this.process = child;
    const deadline = Date.now() + 60_000;
    while (Date.now() < deadline) {
      if (child.exitCode !== null) throw new Error(`the server ended at start with status ${child.exitCode}`);
      const healthy = await fetch(`${this.origin}/api/health`).then((r) => r.ok, () => false);
      if (healthy) return;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    throw new Error("the server did not answer within 60 s");
  }

  async stop(): Promise<void> {
    const child = this.process;
    if (!child?.pid) return;
    this.process = null;
    const ended = new Promise<void>((resolve) => child.once("exit", () => resolve()));
    if (child.exitCode === null) {
      process.kill(-child.pid, "SIGTERM");
      const killed = setTimeout(() => {
        try {
          process.kill(-child.pid!, "SIGKILL");
        } catch {
          // Already gone.
        }
      }, 5000);
      await ended;
      clearTimeout(killed);
    }
    // Until the port answers nothing, the page might still reach the old server.
    while (await fetch(`${this.origin}/api/health`).then(() => true, () => false)) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

/** The port of a test file's own server: beside the suite's shared one, so parallel runs stay apart. */
export const ownPort = (offset: number) => Number(process.env.E2E_PORT ?? 4100) + offset;
