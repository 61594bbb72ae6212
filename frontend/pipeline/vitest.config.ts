import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    globals: true,
    environment: "node",
    passWithNoTests: true,
    include: ["**/*.test.ts"],
    exclude: ["node_modules/**"],
    setupFiles: ["./testing/setup.ts"],
  },
});
