import { defineConfig } from "vitest/config";

// Native-backed tests: the pipeline against the real back end (qeb-invoke --serve),
// ffmpeg and the fake AI service. Run by CTest inside the session bus with a
// keyring (scripts/test), not by the plain `pnpm test`.
export default defineConfig({
  test: {
    environment: "node",
    include: ["native/**/*.native.test.ts"],
    setupFiles: ["./testing/setup.ts"],
    testTimeout: 300000,
    hookTimeout: 120000,
    fileParallelism: false,
  },
});
