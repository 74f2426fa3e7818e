import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    testTimeout: 20_000,
    hookTimeout: 20_000,
    // The servers' logs go to a file, checked at the end for every secret the tests used.
    globalSetup: ["tests/setup/log-check.ts"],
    setupFiles: ["tests/setup/record-secrets.ts"],
  },
});
