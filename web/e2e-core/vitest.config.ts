import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import { lingui } from "@lingui/vite-plugin";
import { linguiMacroPlugin } from "../scripts/linguiMacro.ts";

// The client core against the real server: real HTTP on loopback, real Socket.IO, a temporary data
// folder per file. Node environment, because the server runs in the same process.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  // The client core marks its texts with the same macros as the page.
  plugins: [linguiMacroPlugin(), lingui()],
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
