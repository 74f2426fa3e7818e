import { defineConfig } from "@playwright/test";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const HERE = fileURLToPath(new URL(".", import.meta.url));

// The real server on a spare port, with a throwaway data folder, serving the web build.
const PORT = Number(process.env.E2E_PORT ?? 4100);
const dataDir = mkdtempSync(join(tmpdir(), "ombrix-e2e-"));

export default defineConfig({
  testDir: "e2e",
  fullyParallel: false,
  workers: 1,
  retries: 0,
  reporter: [["list"]],
  use: {
    baseURL: `http://127.0.0.1:${PORT}`,
    // A Russian browser: the interface speaks the browser's language before sign-in. The English
    // suites set their own locale.
    locale: "ru-RU",
    launchOptions: {
      executablePath: "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-quic", "--no-first-run"],
    },
  },
  webServer: {
    command: "npx tsx src/main.ts",
    cwd: join(HERE, "..", "server"),
    url: `http://127.0.0.1:${PORT}/api/health`,
    reuseExistingServer: false,
    timeout: 60_000,
    env: {
      OMBRIX_HOST: "127.0.0.1",
      OMBRIX_PORT: String(PORT),
      OMBRIX_DATA_DIR: dataDir,
      OMBRIX_WEB_DIR: join(HERE, "dist"),
      NODE_ENV: "development",
      // One test writes a 150-message history through the API; the per-user message rate has its
      // own tests in the server suite.
      OMBRIX_RATE_MESSAGES: "1000/60",
    },
  },
});
