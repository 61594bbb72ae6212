import { defineConfig } from "vitest/config";

// The recipe benchmark (make bench): one long run, figures printed at the end.
export default defineConfig({
  test: {
    environment: "node",
    include: ["bench/**/*.bench-run.ts"],
    testTimeout: 3 * 60 * 60 * 1000,
    hookTimeout: 10 * 60 * 1000,
    silent: "passed-only",
  },
});
