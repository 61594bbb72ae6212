import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    globals: true,
    // Hang guards only: CI machines may have 2 cores and run suites side by side.
    testTimeout: 30000,
    hookTimeout: 30000,
    environment: "node",
    passWithNoTests: true,
    include: ["**/*.test.ts"],
    exclude: ["node_modules/**", "native/**"],
    setupFiles: ["./testing/setup.ts"],
  },
});
