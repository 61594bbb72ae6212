// The one road from picked audio files and a chosen recipe to a finished transcript: creates the
// transcript when needed, runs the recipe on a fresh pipeline engine with the desktop metadata
// sink, keeps the row current while it runs and records the outcome.
//
// Every store write of a run (status, partial step results, sink events, the final writes)
// goes through one chain, so a late partial write can never land after "COMPLETED" or "ERROR".

import { errorText } from "@qeb/pipeline/errors";
import type { AudioLocation, RecipeDefinition, RecipeExecutionResult, StepExecutionResult } from "@qeb/pipeline";
import { builderPaletteKeyOfStepId } from "@/domain/recipes/builderIds";
import { loadPipeline } from "@/services/pipeline/loadPipeline";
import { noteRunEnded, noteRunStarted } from "./interruptedRuns";
import { desktopMetadataSink, milestoneEvent, wordsText } from "./metadataSink";
import type { RunnerApi } from "./types";
import { persistTranscriptUsageFromRecipe } from "./usagePersistence";
import { WriteChain } from "./writeChain";

export interface RecipeRunRequest {
  /** The picked files; each gets metadata.transcriptId in place. */
  input: AudioLocation[];
  /** An existing transcript's id; without it the runner creates the transcript. */
  executionId?: string;
  recipeId?: string;
  /** A compiled custom recipe; runs when it has at least one step. */
  customRecipe?: RecipeDefinition;
  /** Extra execution metadata for every step (kept only when a plain object). */
  metadata?: Record<string, unknown>;
  /** When the runner creates the transcript: also copy the source audio into the library. */
  copySourceAudioToLibrary?: boolean;
}

export interface RecipeRunLog {
  timestamp: string;
  level: string;
  stepId?: string;
  stepName?: string;
  message: string;
  data?: unknown;
}

export type RecipeRunResult = Omit<RecipeExecutionResult, "logs"> & { logs: RecipeRunLog[] };

export interface RecipeProvenance {
  startedAt: string;
  requestedRecipeId: string | null;
  executedRecipeId: string;
  executedRecipeName: string;
  customRecipe: boolean;
  sourceFiles: Array<{ path: string; fileName: string; format: string }>;
  trmFileCount: number;
  totalSourceFiles: number;
  joinHint: string | null;
}

export interface RecipeRunnerOptions {
  /** Partial progress is written at most once per burst of this length (ms). */
  debounceMs?: number;
}

export const PROGRESS_DEBOUNCE_MS = 160;
export const PROCESSING_FAILED = "Processing failed";
export const MULTI_TRM_JOIN_HINT =
  "Multiple TRM files were sorted alphabetically by path, split per file, then per-channel tracks were concatenated before transcribing the combined mix. Results often differ from importing a single TRM.";
export const IGNORED_FILES_HINT_SUFFIX =
  "non-TRM file(s) in the selection were ignored (multi-TRM chunker runs TRM paths only when any .trm is present).";

const AUDIO_FORMATS = ["mp3", "m4a", "trm", "wav"] as const;

/** The extension after the last "." of the file name, lower-cased ("" when none). */
function extensionOf(path: string): string {
  const name = fileNameOf(path);
  const at = name.lastIndexOf(".");
  return at < 0 ? "" : name.slice(at + 1).toLowerCase();
}

function fileNameOf(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at < 0 ? "" : path.slice(at + 1);
}

export function audioLocationFromPath(path: string): AudioLocation {
  const ext = extensionOf(path);
  const format = (AUDIO_FORMATS as readonly string[]).includes(ext) ? (ext as AudioLocation["format"]) : "mp3";
  return {
    filePath: path,
    fileName: fileNameOf(path),
    fileSize: 0,
    format,
    createdAt: new Date(),
    metadata: { source: "file-upload", originalExtension: ext },
  };
}

/** Resolves after two animation frames and a zero-delay timer, so a new row is painted first. */
export function waitForPaint(): Promise<void> {
  const frame = () =>
    new Promise<void>((resolve) => {
      if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
      else setTimeout(resolve, 0);
    });
  return frame()
    .then(frame)
    .then(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v) && Object.getPrototypeOf(v) === Object.prototype;

const isTrmLocation = (l: AudioLocation) => l.filePath.toLowerCase().endsWith(".trm") || l.format === "trm";

export function joinHintFor(paths: readonly string[]): string | null {
  const trm = paths.filter((p) => p.toLowerCase().endsWith(".trm")).length;
  if (trm > 1) return MULTI_TRM_JOIN_HINT;
  if (trm > 0 && paths.length > trm) return `${paths.length - trm} ${IGNORED_FILES_HINT_SUFFIX}`;
  return null;
}

/** Records a failure on the transcript: the error with its message, else at least the status. */
async function recordFailure(api: RunnerApi, id: string, message: string): Promise<void> {
  try {
    await api.updateTranscriptError(id, message);
  } catch (err) {
    console.error("Failed to persist transcript error", err);
    await api.updateTranscriptStatus(id, "ERROR").catch(() => undefined);
  }
}

function channelFilesFromManifest(meta: Record<string, unknown>) {
  const mixList = Array.isArray(meta.mixChunkPaths) ? meta.mixChunkPaths : [];
  const mix = typeof mixList[0] === "string" && mixList[0] !== "" ? mixList[0] : undefined;
  const perChannel = Array.isArray(meta.channelChunkPaths) ? meta.channelChunkPaths : [];
  const channels = perChannel
    .map((list) => (Array.isArray(list) ? list[0] : undefined))
    .filter((p): p is string => typeof p === "string" && p !== "");
  return { mix, channels };
}

/** Writes what the step results so far tell: the list itself, and the audio files of a split. */
async function persistPartial(api: RunnerApi, id: string, list: StepExecutionResult[]): Promise<void> {
  await api.updateTranscriptStepResults(id, list);
  const last = list[list.length - 1];
  const meta = last && isPlainObject(last.metadata) ? last.metadata : undefined;
  if (!last || !meta) return;
  const key = builderPaletteKeyOfStepId(last.stepId);
  if (key === "chunk-manifest-to-channel-split-adapter") {
    const { mix, channels } = channelFilesFromManifest(meta);
    if (mix) await api.updateTranscriptFileUrl(id, mix).catch(() => undefined);
    if (mix || channels.length > 0) {
      await api.updateTranscriptChannelFiles(
        id,
        JSON.stringify({ allMixPath: mix ?? "", channelPaths: channels, totalDurationSec: meta.totalDurationSec }),
      );
    }
  } else if (key === "trm-4ch-split" || key === "TRM-4CH-SPLIT") {
    if (meta.channelPaths !== undefined || meta.allMixPath !== undefined) {
      if (typeof meta.allMixPath === "string" && meta.allMixPath !== "") {
        await api.updateTranscriptFileUrl(id, meta.allMixPath).catch(() => undefined);
      }
      const { allMixPath, channelPaths, channelWavPaths, channelCount, channelLayout, channelAnalysis, primaryChannel, duration } = meta;
      await api.updateTranscriptChannelFiles(
        id,
        JSON.stringify({ allMixPath, channelPaths, channelWavPaths, channelCount, channelLayout, channelAnalysis, primaryChannel, duration }),
      );
    }
    if (meta.probe !== undefined && meta.probe !== null) await api.updateTranscriptAudioAnalysis(id, JSON.stringify(meta.probe));
    if (typeof meta.duration === "number" && !Number.isNaN(meta.duration)) {
      await api.updateTranscriptStatus(id, "AUDIO-TO-MP3").catch(() => undefined);
    }
  }
}

function withTextTimestamps(result: RecipeExecutionResult): RecipeRunResult {
  return {
    ...result,
    logs: result.logs.map((log) => {
      const t: unknown = log.timestamp;
      return { ...log, timestamp: t instanceof Date ? t.toISOString() : String(t) };
    }),
  };
}

/**
 * Runs a recipe for a transcript (created here when the request names none). Resolves to the
 * run's result also when the run fails (success false, the transcript then "ERROR" with the
 * message). Rejects when the transcript cannot be created, the run cannot start, or the finished
 * transcript cannot be stored; once the transcript exists, each of these is recorded on it first.
 */
export async function runRecipeForTranscript(
  api: RunnerApi,
  request: RecipeRunRequest,
  options: RecipeRunnerOptions = {},
): Promise<RecipeRunResult> {
  const input = request.input;
  const id =
    request.executionId ||
    (await api.processAudioFiles({
      files: input.map((l) => l.filePath),
      metadata: { knownSpeakers: [] },
      skipTrmBackgroundSplit: true,
      copySourceAudioToLibrary: request.copySourceAudioToLibrary === true,
    }));
  for (const location of input) location.metadata = { ...(location.metadata ?? {}), transcriptId: id };

  await noteRunStarted(api, id);
  const chain = new WriteChain();
  let timer: ReturnType<typeof setTimeout> | null = null;
  try {
    let execution: { result: RecipeExecutionResult; recipe: RecipeDefinition };
    try {
      execution = await startAndRun();
    } catch (err) {
      // Nothing ran to the end: the transcript must not stay in a running state.
      if (timer !== null) clearTimeout(timer);
      await chain.run(() => recordFailure(api, id, errorText(err) || PROCESSING_FAILED));
      throw err;
    }
    const { result, recipe } = execution;
    if (result.success && Array.isArray(result.data)) {
      await chain.run(() => finishSuccess(result, recipe));
      return withTextTimestamps(result);
    }
    const message = await chain.run(() => finishFailure(result, recipe));
    // A run whose last step gave no word list did not make a transcript: not a success.
    return withTextTimestamps({ ...result, success: false, error: message });
  } finally {
    await noteRunEnded(api, id);
  }

  async function startAndRun() {
    const pipeline = await loadPipeline();
    const { RecipeEngine, defaultTranscriptionRecipe, standardTranscriptionRecipe, fullContextTranscriptionRecipe, usageTraceLog } = pipeline;
    const requested = request.recipeId;
    let recipe: RecipeDefinition;
    const custom = request.customRecipe;
    if (custom && Array.isArray(custom.steps) && custom.steps.length > 0) recipe = custom;
    else if (input.some(isTrmLocation) && requested !== "standard-transcription") {
      recipe = standardTranscriptionRecipe;
      console.info("[qeb:recipe] TRM input with", requested, "→ running standard-transcription (4ch split + mix + channel analysis)");
    } else if (requested === "full-context-transcription") recipe = fullContextTranscriptionRecipe;
    else if (requested === "standard-transcription") recipe = standardTranscriptionRecipe;
    else recipe = defaultTranscriptionRecipe;

    console.log("🧪 Registering recipe:", recipe.id);
    console.log("🧪 Recipe steps:", recipe.steps.map((s) => `${s.name} (${s.inputType} -> ${s.outputType})`));
    usageTraceLog(
      "execute_recipe",
      "starting recipe engine",
      { recipeId: recipe.id, recipeName: recipe.name, requestedRecipeId: requested ?? null, sourceFileCount: input.length },
      { transcriptId: id },
    );

    const engine = new RecipeEngine();
    for (const r of [defaultTranscriptionRecipe, standardTranscriptionRecipe, fullContextTranscriptionRecipe, recipe]) engine.registerRecipe(r);
    const sink = desktopMetadataSink(api);
    engine.registerMetadataSink({ id: sink.id, handle: (event, context) => chain.run(() => sink.handle(event, context)) });

    let pending: StepExecutionResult[] | null = null;
    const persistRunProgress = () =>
      chain.run(async () => {
        const list = pending;
        pending = null;
        if (!list || list.length === 0) return;
        try {
          await persistPartial(api, id, list);
        } catch (err) {
          console.error("Failed to persist partial step results", err);
        }
      });

    const paths = input.map((l) => l.filePath);
    const provenance: RecipeProvenance = {
      startedAt: new Date().toISOString(),
      requestedRecipeId: requested ?? null,
      executedRecipeId: recipe.id,
      executedRecipeName: recipe.name,
      customRecipe: recipe === custom,
      sourceFiles: input.map((l) => ({ path: l.filePath, fileName: l.fileName, format: l.format })),
      trmFileCount: paths.filter((p) => p.toLowerCase().endsWith(".trm")).length,
      totalSourceFiles: input.length,
      joinHint: joinHintFor(paths),
    };
    try {
      await api.appendTranscriptTimingEventStrict(id, { kind: "recipe.provenance", value: provenance });
    } catch (err) {
      console.warn("[qeb:recipe] provenance timing event skipped", err);
    }

    const result = await engine.executeRecipe(recipe.id, input, {
      executionId: id,
      metadata: { ...(isPlainObject(request.metadata) ? request.metadata : {}), qebRecipeProvenance: provenance },
      fetchReplicatePredictionForCost: async (predictionId: string) => {
        try {
          const reply = await api.getReplicatePrediction(predictionId);
          return { usage: reply.usage, metrics: reply.metrics, requestId: typeof reply.requestId === "string" ? reply.requestId : null };
        } catch {
          return null;
        }
      },
      progressCallback: (stage: string) => {
        // "COMPLETED" is written by the runner itself once the words are stored, never before.
        if (stage === "COMPLETED") return;
        chain.run(() => api.updateTranscriptStatus(id, stage)).catch((err) => console.error("Failed to update transcript status", err));
      },
      stepResultCallback: (list: StepExecutionResult[]) => {
        pending = list;
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(() => {
          timer = null;
          void persistRunProgress();
        }, options.debounceMs ?? PROGRESS_DEBOUNCE_MS);
      },
    });
    if (timer !== null) clearTimeout(timer);
    timer = null;
    await persistRunProgress();
    return { result, recipe };
  }

  async function finishSuccess(result: RecipeExecutionResult, recipe: RecipeDefinition) {
    const { usageTraceLog } = await loadPipeline();
    const words = result.data as unknown[];
    try {
      await api.updateTranscriptStepResults(id, result.stepResults);
      try {
        await persistTranscriptUsageFromRecipe(api, id, result.stepResults, { recipeId: recipe.id, executionId: result.executionId });
      } catch (err) {
        usageTraceLog("persist_recipe", "AI usage ledger update failed after successful recipe", { error: errorText(err) }, { transcriptId: id });
      }
      const text = wordsText(words);
      await api.updateTranscriptData(id, text, JSON.stringify(words), text);
      await api.updateTranscriptWordCounts(id, words.length, words.length).catch((err) => console.error("Failed to update transcript word counts", err));
      await api.updateTranscriptStatus(id, "COMPLETED");
    } catch (err) {
      // The run succeeded but its result is not stored: say so on the transcript, never "COMPLETED".
      await recordFailure(api, id, errorText(err) || PROCESSING_FAILED);
      throw err;
    }
    await api.appendTranscriptTimingEvent(id, milestoneEvent("recipe.completed"));
    try {
      await api.enqueueWaveformPeaksForTranscript(id);
    } catch (err) {
      console.warn("[qeb:recipe] onRecipeComplete enqueueWaveformPeaks failed", err);
    }
  }

  async function finishFailure(result: RecipeExecutionResult, recipe: RecipeDefinition) {
    const { usageTraceLog } = await loadPipeline();
    const results = result.stepResults ?? [];
    try {
      await api.updateTranscriptStepResults(id, results);
      await persistTranscriptUsageFromRecipe(api, id, results, { recipeId: recipe.id, executionId: result.executionId });
    } catch (err) {
      usageTraceLog("persist_recipe", "AI usage ledger update failed after failed recipe", { error: errorText(err) }, { transcriptId: id });
    }
    const failed = results.find((r) => r.success === false && r.error);
    const message = result.error || failed?.error || PROCESSING_FAILED;
    await recordFailure(api, id, message);
    return message;
  }
}

/** The same runner under the name the list and the chooser call it by. */
export const recipeRunner = runRecipeForTranscript;
