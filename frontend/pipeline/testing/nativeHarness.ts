// Pieces for running recipes against the real back end from Node (native-backed
// tests and the benchmark): a private project root, the fake AI service as a
// child process, generated recordings, and a run that stores what the desktop
// sink and recipe runner would store.

import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { RecipeEngine } from "../engine/RecipeEngine.ts";
import type { MetadataEvent, RecipeDefinition, RecipeExecutionResult } from "../engine/types.ts";
import { errorText } from "../errors.ts";
import { pipelineInvoke } from "../invoke.ts";
import type { AudioLocation, WordJson } from "../shapes/types.ts";

const run = promisify(execFile);

const here = dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.QEB_BUILD_DIR ? resolve(process.env.QEB_BUILD_DIR) : resolve(here, "../../../build");

export const QEB_INVOKE = process.env.QEB_INVOKE ?? join(buildDir, "src/app/qeb-invoke");
export const QEB_FAKE_AI_SERVICE = process.env.QEB_FAKE_AI_SERVICE ?? join(buildDir, "tests/ai/qeb-fake-ai-service");

export interface ProjectRoot {
  root: string;
  home: string;
  /** Environment for qeb-invoke: its own HOME, data folders and secret scope. */
  env(extra?: NodeJS.ProcessEnv): NodeJS.ProcessEnv;
}

/** A folder the store recognises as a project root (package.json + pnpm-workspace.yaml), with its own HOME. */
export function makeProjectRoot(label: string): ProjectRoot {
  const root = mkdtempSync(join(tmpdir(), `qeb-pipeline-${label}-`));
  const home = join(root, "home");
  mkdirSync(join(root, "prisma"), { recursive: true });
  mkdirSync(home, { recursive: true });
  writeFileSync(join(root, "package.json"), "{}\n");
  writeFileSync(join(root, "pnpm-workspace.yaml"), "packages: []\n");
  const scope = `pipeline-${label}-${process.pid}-${Date.now()}`;
  return {
    root,
    home,
    env(extra = {}) {
      const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, QEB_SECRET_SCOPE: scope, ...extra };
      for (const key of Object.keys(env)) if (key.startsWith("XDG_") && key !== "XDG_RUNTIME_DIR") delete env[key];
      delete env.QEB_DEBUG;
      return env;
    },
  };
}

export interface FakeAiProcess {
  baseUrl: string;
  stop(): Promise<void>;
}

/** Starts qeb-fake-ai-service with the given flags; it serves until its standard input closes. */
export function startFakeAiService(flags: string[] = []): Promise<FakeAiProcess> {
  const child = spawn(QEB_FAKE_AI_SERVICE, flags, { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolvePort, reject) => {
    child.once("error", reject);
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (port) => {
      resolvePort({
        baseUrl: `http://127.0.0.1:${port.trim()}`,
        stop: () =>
          new Promise<void>((done) => {
            child.once("close", () => done());
            child.stdin.end();
          }),
      });
    });
  });
}

/**
 * A TRM-shaped recording: a 4-channel WAV stream under a ".trm" name, 8 kHz.
 * One channel at a time is loud, taking turns every 10 s, as if four
 * microphones' speakers took turns.
 */
export async function makeTrmRecording(path: string, seconds: number): Promise<void> {
  // Per-frame volume expressions keep generation fast (a per-sample expression is ~20× slower).
  const channels = [0, 1, 2, 3]
    .map((k) => `sine=f=${300 + 100 * k}:sample_rate=8000:d=${seconds},volume='0.02+0.98*eq(mod(floor(t/10),4),${k})':eval=frame[c${k}]`)
    .join(";");
  await run("ffmpeg", [
    "-nostdin", "-v", "error", "-y",
    "-filter_complex", `${channels};[c0][c1][c2][c3]join=inputs=4:channel_layout=4.0[out]`,
    "-map", "[out]", "-c:a", "pcm_s16le", "-f", "wav", path,
  ]);
}

export async function ffprobeDuration(path: string): Promise<number> {
  const { stdout } = await run("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path]);
  return Number(stdout.trim());
}

export async function sqlite(root: string, sql: string): Promise<string> {
  const { stdout } = await run("sqlite3", ["-cmd", ".timeout 5000", join(root, "prisma/qeb.db"), sql]);
  return stdout.trim();
}

export function audioLocation(path: string): AudioLocation {
  return { filePath: path, fileName: path.split("/").pop() ?? path, fileSize: 0, format: "trm" };
}

export interface DesktopLikeRun {
  result: RecipeExecutionResult;
  events: MetadataEvent[];
}

/**
 * Runs a recipe the way the desktop runs it, in miniature: the metadata sink
 * stores the words and chunk progress, and the run's end sets the transcript's
 * status ("COMPLETED" only when the run succeeded; otherwise the error text).
 */
export async function runRecipeLikeDesktop(
  recipe: RecipeDefinition,
  transcriptId: string,
  files: AudioLocation[],
  onEvent?: (event: MetadataEvent) => void,
): Promise<DesktopLikeRun> {
  const engine = new RecipeEngine();
  engine.registerRecipe(recipe);
  const events: MetadataEvent[] = [];
  const writes: Promise<unknown>[] = [];
  engine.registerMetadataSink({
    id: "native-test-desktop-sink",
    handle(event) {
      events.push(event);
      onEvent?.(event);
      if (event.kind === "transcript.words") {
        const words = event.value as WordJson[];
        const text = words.map((w) => w.word).join(" ");
        writes.push(pipelineInvoke("update_transcript_data", { id: transcriptId, fullText: text, rawJson: JSON.stringify(words), renderedText: text }));
      } else if (event.kind === "transcript.chunkProgress") {
        writes.push(pipelineInvoke("update_transcript_chunk_progress", { id: transcriptId, chunkProgress: JSON.stringify(event.value) }));
      }
    },
  });
  await pipelineInvoke("update_transcript_status", { id: transcriptId, status: "PROCESSING" });
  const result = await engine.executeRecipe(recipe.id, files, {
    executionId: transcriptId,
    fetchReplicatePredictionForCost: async (predictionId) =>
      (await pipelineInvoke("get_replicate_prediction", { predictionId })) as never,
  });
  await Promise.allSettled(writes);
  if (result.success) {
    await pipelineInvoke("update_transcript_status", { id: transcriptId, status: "COMPLETED" });
  } else {
    await pipelineInvoke("update_transcript_error", { id: transcriptId, errorMessage: result.error ?? "failed" }).catch((e) =>
      console.warn("could not store the run's error:", errorText(e)),
    );
    await pipelineInvoke("update_transcript_status", { id: transcriptId, status: "ERROR" });
  }
  return { result, events };
}
