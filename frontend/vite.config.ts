import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const SAMPLE_MP3 = "proofreader-sample.mp3";
const SAMPLE_SCRIPT = fileURLToPath(new URL("../assets/make-sample-mp3.sh", import.meta.url));

function generateSample(): Buffer {
  const dir = mkdtempSync(join(tmpdir(), "qeb-sample-"));
  try {
    const out = join(dir, SAMPLE_MP3);
    execFileSync("bash", [SAMPLE_SCRIPT, out], { stdio: ["ignore", "inherit", "inherit"] });
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The sample transcript's audio is synthesised (espeak-ng + ffmpeg) rather than carried as a
// file: the build emits it at the root of dist, and the dev server answers it the same way.
function sampleAudio(): Plugin {
  let cached: Buffer | null = null;
  const bytes = () => (cached ??= generateSample());
  return {
    name: "qeb-sample-audio",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: SAMPLE_MP3, source: bytes() });
    },
    configureServer(server) {
      server.middlewares.use(`/${SAMPLE_MP3}`, (_req, res) => {
        res.setHeader("Content-Type", "audio/mpeg");
        res.end(bytes());
      });
    },
  };
}

// Two builds: the product ("dist") and, with `--mode automation`, the same page plus the pages
// that end-to-end runs and benchmarks drive ("dist-automation"); the program serves the second
// only when started with --automation.
export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss(), sampleAudio()],
  // "@/..." names a folder of src/ (app, platform, api, domain, services, features, shared).
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  build: {
    outDir: mode === "automation" ? "dist-automation" : "dist",
    emptyOutDir: true,
    chunkSizeWarningLimit: 2000,
  },
  define: {
    __QEB_VERSION__: JSON.stringify(process.env.npm_package_version ?? "2.2.0"),
    __QEB_AUTOMATION__: JSON.stringify(mode === "automation"),
  },
  test: {
    globals: true,
    // Hang guards only: CI machines may have 2 cores and run suites side by side.
    testTimeout: 30000,
    hookTimeout: 30000,
    setupFiles: ["src/test/setup.ts"],
    // A document costs about a second per file to set up, so only component tests get one:
    // "*.test.tsx" run in jsdom, "*.test.ts" in plain node unless the file's first line says
    // "// @vitest-environment jsdom".
    projects: [
      { extends: true, test: { name: "dom", include: ["src/**/*.test.tsx"], environment: "jsdom" } },
      { extends: true, test: { name: "node", include: ["src/**/*.test.ts"], environment: "node" } },
    ],
  },
}));
