import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The client core against the real server: real HTTP on loopback, real Socket.IO, a temporary data
// folder per file. Node environment, because the server runs in the same process.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  define: { __DEFAULT_API_BASE__: JSON.stringify("/api") },
  test: {
    environment: "node",
    include: ["**/*.integration.ts"],
    setupFiles: ["./setup.ts"],
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: false,
  },
});
