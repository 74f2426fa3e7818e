import { defineConfig } from "@playwright/test";

// Started by scripts/test-deploy.sh, which brings up nginx and the servers and passes their addresses.
const name = process.env.DEPLOY_NAME ?? "ombrix.test";
const port = process.env.DEPLOY_HTTPS_PORT ?? "4150";
const spki = process.env.DEPLOY_SPKI;
if (!spki) throw new Error("run these tests through scripts/test-deploy.sh");

export default defineConfig({
  testDir: ".",
  fullyParallel: false,
  workers: 1,
  retries: 0,
  // Generous: the machines that run it are often busy with other builds.
  timeout: 120_000,
  reporter: [["list"]],
  outputDir: "test-results",
  use: {
    baseURL: `https://${name}:${port}`,
    viewport: { width: 1280, height: 800 },
    // The interface follows the browser's language before sign-in, and these tests read its Russian texts.
    locale: "ru-RU",
    launchOptions: {
      executablePath: "/usr/bin/chromium",
      args: [
        "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--disable-quic", "--no-first-run",
        // The public name leads to loopback, and only the test certificate's key is trusted besides the
        // system's authorities: any other certificate still fails.
        `--host-resolver-rules=MAP ${name} 127.0.0.1`,
        `--ignore-certificate-errors-spki-list=${spki}`,
      ],
    },
  },
});
