import { defineConfig } from "vitest/config";

// Several real server processes, PostgreSQL, Redis and HAProxy on loopback (scripts/test-cluster.sh).
export default defineConfig({
  test: {
    include: ["tests-cluster/**/*.test.ts"],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // One cluster at a time: the files share nothing but the machine's two cores.
    fileParallelism: false,
  },
});
