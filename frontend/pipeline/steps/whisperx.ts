// Speech-recognition steps: one prediction per file, or chunk by chunk (at most
// `concurrency` chunks in flight) with progress and words shifted onto the
// recording's timeline. Every prediction yields a usage row under `aiUsage`.
//
// What reaches the console or a trace is built from allow-listed fields only:
// never a token, a prediction's input or output, or a raw service reply.

import { WHISPERX_MODEL_NAME, WHISPERX_MODEL_VERSION } from "../config.ts";
import type { PipelineStep } from "../engine/types.ts";
import { errorText } from "../errors.ts";
import { pipelineInvoke } from "../invoke.ts";
import { createStepOutput } from "../shapes/envelopes.ts";
import type { AudioLocation, StepInput, StepOutput, WordJson } from "../shapes/types.ts";
import { replicateCostFromPrediction, replicatePredictTimeSeconds, summarizeReplicateUsage } from "../usage/cost.ts";
import { asrIdempotencyKey, type AiUsageEvent } from "../usage/events.ts";
import { usageTraceLog } from "../usage/trace.ts";
import { isNumber, isPlainObject, sleep, type PlainObject } from "../usage/util.ts";
import { applyOverrides, baseName, emitOf, numberFrom, probeDuration, trimmedId, type StepOverrides } from "./util.ts";

export const PLAIN_POLL_MS = 3000;
export const CHUNK_POLL_MS = 2500;
/** A prediction still unfinished after this long fails its file or chunk instead of hanging the run. */
export const DEFAULT_PREDICTION_TIMEOUT_MS = 60 * 60 * 1000;

const TRANSIENT = ["502", "503", "504", "bad gateway", "gateway timeout", "temporar", "timed out", "econnreset", "enotfound", "network"];

export function isTransientFailure(message: string): boolean {
  const m = message.toLowerCase();
  return TRANSIENT.some((p) => m.includes(p));
}

/** The prediction record of the native client (all ten keys; absent = null). */
export interface ReplicatePrediction {
  id: string;
  status: string;
  output?: unknown;
  error?: unknown;
  metrics?: unknown;
  usage?: unknown;
  createdAt?: string | null;
  startedAt?: string | null;
  completedAt?: string | null;
  requestId?: string | null;
}

interface UserSettings {
  replicateToken?: string | null;
  hfToken?: string | null;
  enableChunking?: boolean | null;
  segmentSeconds?: number | null;
}

const NUMERIC_TEXT = /^-?\d+(\.\d+)?([eE][-+]?\d+)?$/;

/**
 * Numbers (and numeric texts) of a service record such as `metrics` or
 * `usage`, nested up to three levels; everything else is dropped, so an echoed
 * input or token never travels on in a usage row.
 */
export function numericFields(v: unknown, depth = 0): unknown {
  if (isNumber(v) || typeof v === "boolean") return v;
  if (typeof v === "string") return NUMERIC_TEXT.test(v) ? v : undefined;
  if (!isPlainObject(v) || depth >= 3) return v === null ? null : undefined;
  const out: PlainObject = {};
  for (const [k, val] of Object.entries(v)) {
    const kept = numericFields(val, depth + 1);
    if (kept !== undefined) out[k] = kept;
  }
  return out;
}

function textOrNull(v: unknown): string | null {
  return typeof v === "string" ? v : null;
}

/** A short, safe description of a prediction's `error` (a text, or the `message`/`detail` of an object). */
function predictionErrorText(v: unknown): string | null {
  if (typeof v === "string") return v;
  if (isPlainObject(v)) return textOrNull(v.message) ?? textOrNull(v.detail);
  return null;
}

// ---------------------------------------------------------------------------
// Word building

export interface WordBuildOptions {
  /** Added to every time: the chunk's place on the recording's timeline. */
  offset: number;
  /** The input's `channelIndex`, when it names one channel. */
  channelIndex?: number;
  /** Plain step: a segment without `end` ends at its start. */
  missingEndIsStart: boolean;
}

interface BaseWord {
  start: number;
  end: number;
  word: string;
  speaker?: string | null;
  confidence?: number;
}

export function buildWords(output: unknown, options: WordBuildOptions): WordJson[] {
  const segments = isPlainObject(output) && Array.isArray(output.segments) ? output.segments : [];
  const label = isNumber(options.channelIndex) ? `CHANNEL_${options.channelIndex}` : undefined;
  const words: WordJson[] = [];
  const add = (w: BaseWord) => {
    const word: WordJson = { ...w, punctuation: "", isFiller: false, isCorrected: false, tokenOrigin: "whisperx" };
    if (label !== undefined) word.channel = options.channelIndex;
    words.push(word);
  };
  for (const seg of segments) {
    if (!isPlainObject(seg)) continue;
    const start = (isNumber(seg.start) ? seg.start : 0) + options.offset;
    const end = isNumber(seg.end)
      ? seg.end + options.offset
      : options.missingEndIsStart
        ? start
        : options.offset;
    const segSpeaker = textOrNull(seg.speaker) ?? undefined;
    const items = Array.isArray(seg.words) ? seg.words : [];
    if (items.length > 0) {
      for (const item of items) {
        if (!isPlainObject(item)) continue;
        const text = (typeof item.word === "string" ? item.word : typeof item.text === "string" ? item.text : "").trim();
        if (text === "") continue;
        const w: BaseWord = {
          start: isNumber(item.start) ? item.start + options.offset : start,
          end: isNumber(item.end) ? item.end + options.offset : end,
          word: text,
          speaker: label ?? textOrNull(item.speaker) ?? segSpeaker,
        };
        if (isNumber(item.confidence)) w.confidence = item.confidence;
        else if (isNumber(item.score)) w.confidence = item.score;
        add(w);
      }
      continue;
    }
    const text = typeof seg.text === "string" ? seg.text.trim() : "";
    if (text === "") continue;
    const parts = text.split(/\s+/);
    const span = Math.max(0, end - start);
    const step = span / parts.length;
    parts.forEach((part, i) => {
      add({
        start: start + i * step,
        end: i === parts.length - 1 ? end : start + (i + 1) * step,
        word: part,
        speaker: label ?? segSpeaker,
      });
    });
  }
  return words.sort((a, b) => a.start - b.start);
}

// ---------------------------------------------------------------------------
// Prediction creation and polling

/** The request, as it may be logged: model, audio URL and service settings, never a token. */
function loggableRequest(audioUrl: string): PlainObject {
  return {
    version: WHISPERX_MODEL_VERSION,
    input: {
      audio_file: audioUrl,
      align_output: true,
      batch_size: 2,
      diarization: true,
      language: "en",
      temperature: 0,
      vad_onset: 0.5,
      vad_offset: 0.363,
    },
  };
}

/** A service's error body may echo the request; the tokens never travel on in an error text. */
function withoutTokens(message: string, settings: UserSettings): string {
  let out = message;
  for (const token of [settings.replicateToken, settings.hfToken]) {
    if (typeof token === "string" && token.length >= 4) out = out.split(token).join("[redacted]");
  }
  return out;
}

async function createPrediction(audioUrl: string, settings: UserSettings, tag: string): Promise<ReplicatePrediction> {
  for (let attempt = 1; ; attempt++) {
    try {
      const created = await pipelineInvoke<ReplicatePrediction>("create_replicate_prediction", {
        audioUrl,
        webhookUrl: null,
        modelVersion: WHISPERX_MODEL_VERSION,
        apiToken: settings.replicateToken ?? "",
        hfToken: settings.hfToken ?? "",
        prompt: "",
        caseMetadata: null,
      });
      if (!isPlainObject(created) || typeof created.id !== "string") {
        throw new Error("Invalid JSON: prediction reply without id");
      }
      return created;
    } catch (err) {
      const message = withoutTokens(errorText(err), settings);
      if (attempt >= 3 || !isTransientFailure(message)) throw message;
      const waitMs = attempt * 2000;
      console.warn(`${tag} create_replicate_prediction transient failure (attempt ${attempt}/3), retrying in ${waitMs}ms`);
      await sleep(waitMs);
    }
  }
}

interface PollOutcome {
  created: ReplicatePrediction;
  final: ReplicatePrediction;
}

async function pollPrediction(
  created: ReplicatePrediction,
  waitMs: number,
  timeoutMs: number,
): Promise<PollOutcome> {
  let current = created;
  let waited = 0;
  while (current.status === "starting" || current.status === "processing") {
    if (waited >= timeoutMs) {
      throw new Error(
        `prediction timed out after ${Math.round(timeoutMs / 60000)} minutes (status ${current.status})`,
      );
    }
    await sleep(waitMs);
    waited += waitMs;
    current = await getPrediction(created.id);
  }
  if (current.status !== "succeeded") {
    throw new Error(`prediction ${current.status}`);
  }
  // One more read: usage and metrics may land after the status.
  const final = await getPrediction(created.id);
  return { created, final: final.status === "succeeded" ? final : { ...final, output: final.output ?? current.output } };
}

async function getPrediction(id: string): Promise<ReplicatePrediction> {
  const p = await pipelineInvoke<ReplicatePrediction>("get_replicate_prediction", { predictionId: id });
  if (!isPlainObject(p) || typeof p.status !== "string") throw new Error("Invalid JSON: prediction reply without status");
  return p;
}

function replicateMeta(p: ReplicatePrediction): PlainObject {
  return {
    predictionId: p.id,
    requestId: textOrNull(p.requestId),
    status: textOrNull(p.status),
    createdAt: textOrNull(p.createdAt),
    startedAt: textOrNull(p.startedAt),
    completedAt: textOrNull(p.completedAt),
    metrics: numericFields(p.metrics) ?? null,
    usage: numericFields(p.usage) ?? null,
    error: predictionErrorText(p.error),
  };
}

function newEventId(fallback: () => string): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === "function") {
    try {
      return c.randomUUID();
    } catch {
      /* not a secure context */
    }
  }
  return fallback();
}

interface UsageRowContext {
  id: string;
  transcriptId: string;
  executionId: string | null;
  stepId: string;
  stepOrder: number | null;
  usageStage: "audio-to-text" | null;
  audioSecondsBilled: number | null;
}

function usageRow(ctx: UsageRowContext, created: ReplicatePrediction, final: ReplicatePrediction | null, costUsd: number | null, extra: PlainObject): AiUsageEvent {
  const p = final ?? created;
  const pick = (k: "createdAt" | "startedAt" | "completedAt") => textOrNull(final?.[k]) ?? textOrNull(created[k]);
  const metrics = numericFields(p.metrics) ?? null;
  const usage = numericFields(p.usage) ?? null;
  const metadata: PlainObject = final
    ? {
        predictionId: created.id,
        ...extra,
        replicate: replicateMeta(p),
        metrics,
        usage,
        predictTimeSec: replicatePredictTimeSeconds(p.metrics),
      }
    : { predictionId: created.id, ...extra, replicate: replicateMeta(created) };
  return {
    id: ctx.id,
    clientEventId: ctx.id,
    idempotencyKey: asrIdempotencyKey(ctx.transcriptId, ctx.stepId, created.id),
    kind: "ASR",
    provider: "replicate",
    model: WHISPERX_MODEL_NAME,
    createdAt: new Date().toISOString(),
    transcriptId: ctx.transcriptId,
    executionId: ctx.executionId,
    recipeIdSnapshot: null,
    stepIdSnapshot: ctx.stepId,
    stepOrder: ctx.stepOrder,
    inputTokens: null,
    outputTokens: null,
    totalTokens: null,
    audioSecondsBilled: ctx.audioSecondsBilled,
    costUsd,
    externalRequestId: textOrNull(final?.requestId) ?? textOrNull(created.requestId),
    providerStatus: textOrNull(p.status),
    providerCreatedAt: pick("createdAt"),
    providerStartedAt: pick("startedAt"),
    providerCompletedAt: pick("completedAt"),
    metadata,
    sourceDevice: "desktop",
    usageStage: ctx.usageStage,
  };
}

function costOf(final: ReplicatePrediction, audioSecondsBilled: number | null, costPerMinute: number, transcriptId: string): number | null {
  return replicateCostFromPrediction(
    {
      usage: numericFields(final.usage) ?? null,
      metrics: numericFields(final.metrics) ?? null,
      model: WHISPERX_MODEL_NAME,
      audioSecondsBilled,
      costPerAudioMinute: costPerMinute,
    },
    { predictionId: final.id, transcriptId },
  );
}

/** Usage shape for traces: field names and numbers only. */
function usageSummaryForTrace(usage: unknown): PlainObject {
  if (!isPlainObject(usage)) return { shape: usage === null || usage === undefined ? "null" : Array.isArray(usage) ? "array" : typeof usage };
  return numericFields(summarizeReplicateUsage(numericFields(usage))) as PlainObject;
}

async function readSettings(): Promise<UserSettings> {
  const s = await pipelineInvoke<UserSettings>("get_user_settings");
  return isPlainObject(s) ? (s as UserSettings) : {};
}

function channelIndexOf(location: AudioLocation | undefined): number | undefined {
  const v = location?.metadata?.channelIndex;
  return isNumber(v) ? v : undefined;
}

// ---------------------------------------------------------------------------

export interface WhisperXStepOptions extends StepOverrides {
  predictionTimeoutMs?: number;
}

export class WhisperXTranscriptionStep implements PipelineStep<AudioLocation, WordJson[]> {
  id = "whisperx-transcription";
  name = "WhisperX Transcription";
  inputType = "AudioLocation";
  outputType = "WordJsonArray";
  costEstimate = 0.01;
  ui = { label: "Transcribe", colorClass: "bg-yellow-600" };
  dependsOn?: string[];
  private readonly predictionTimeoutMs: number;

  constructor(options: WhisperXStepOptions = {}) {
    applyOverrides(this, options);
    this.predictionTimeoutMs = options.predictionTimeoutMs ?? DEFAULT_PREDICTION_TIMEOUT_MS;
  }

  async run(input: StepInput<AudioLocation>): Promise<StepOutput<WordJson[]>> {
    const t0 = Date.now();
    const file = input.data;
    const fileName = file?.fileName ?? baseName(file?.filePath ?? "");
    const executionId = trimmedId(input.executionId);
    const transcriptId =
      executionId ??
      textOrNull(file?.metadata?.transcriptId) ??
      textOrNull(input.metadata?.transcriptId) ??
      "unknown";
    const tag = "[WhisperX Transcription]";
    try {
      console.log(`${tag} Starting transcription for: ${fileName}`);
      const localPath = await pipelineInvoke<string>("copy_file_to_uploads", { sourcePath: file.filePath });
      console.log(`${tag} Copied to temp uploads dir: ${localPath}`);
      const audioUrl = await pipelineInvoke<string>("upload_file_to_replicate", { filePath: localPath });
      console.log(`${tag} Uploaded → ${audioUrl}`);
      const settings = await readSettings();
      if (!settings.replicateToken) throw new Error("Replicate token not configured in settings");
      console.log(`${tag} Creating prediction with body`, loggableRequest(audioUrl));
      const created = await createPrediction(audioUrl, settings, tag);
      console.log(`${tag} Prediction id ${created.id} created, polling…`);
      const { final } = await pollPrediction(created, PLAIN_POLL_MS, this.predictionTimeoutMs);

      const audioSecondsBilled = isNumber(file.duration) ? file.duration : null;
      const rowId = newEventId(() => `evt_${created.id}_${Date.now()}`);
      const costUsd = costOf(final, audioSecondsBilled, this.costEstimate, transcriptId);
      const row = usageRow(
        { id: rowId, transcriptId, executionId, stepId: this.id, stepOrder: null, usageStage: null, audioSecondsBilled },
        created,
        final,
        costUsd,
        {},
      );
      const words = buildWords(final.output, { offset: 0, channelIndex: channelIndexOf(file), missingEndIsStart: true });
      usageTraceLog(
        "whisperx_step",
        "prediction succeeded — aiUsage attached to step metadata",
        { predictionId: created.id, costUsd, usageSummary: usageSummaryForTrace(final.usage), wordCount: words.length },
        { transcriptId, stepId: this.id, predictionId: created.id },
      );
      const ms = Date.now() - t0;
      console.log(`${tag} Completed transcription in ${ms}ms, words=${words.length}`);
      return createStepOutput(words, {
        stepId: this.id,
        executionId: input.executionId,
        processingTime: ms,
        cost: this.costEstimate,
        metadata: { inputFile: fileName, wordCount: words.length, localPath, audioUrl, predictionId: created.id, aiUsage: row },
      });
    } catch (err) {
      const stack = err instanceof Error ? (err.stack ?? "") : "";
      const error = `${errorText(err)}\n${stack}`;
      console.error(`${tag} Failed: ${error}`);
      return createStepOutput<WordJson[]>([], {
        stepId: this.id,
        executionId: input.executionId,
        processingTime: Date.now() - t0,
        error,
        metadata: { inputFile: fileName, failed: true, localPath: file?.filePath },
      });
    }
  }
}

// ---------------------------------------------------------------------------

export type ChunkStatus = "PENDING" | "RUNNING" | "COMPLETED" | "FAILED";

export interface ChunkProgressEntry {
  chunkIndex: number;
  startSec: number;
  endSec: number;
  status: ChunkStatus;
  artifactPath: string;
  wordCount: number;
  error: string | null;
}

export interface WhisperXChunkedOptions extends WhisperXStepOptions {
  segmentSeconds?: number;
  concurrency?: number;
  prioritizeFirst20Min?: boolean;
}

const CTAG = "[whisperx-chunked]";

export class WhisperXTranscriptionChunkedStep implements PipelineStep<AudioLocation, WordJson[]> {
  id = "whisperx-transcription-chunked";
  name = "WhisperX Transcription (Chunked)";
  inputType = "AudioLocation";
  outputType = "WordJsonArray";
  costEstimate = 0.01;
  ui = { label: "Chunk+Transcribe", colorClass: "bg-yellow-700" };
  dependsOn?: string[];
  readonly options: Required<Pick<WhisperXChunkedOptions, "segmentSeconds" | "concurrency" | "prioritizeFirst20Min">>;
  private readonly predictionTimeoutMs: number;

  constructor(options: WhisperXChunkedOptions = {}) {
    applyOverrides(this, options);
    this.options = {
      segmentSeconds: options.segmentSeconds ?? 600,
      concurrency: options.concurrency ?? 2,
      prioritizeFirst20Min: options.prioritizeFirst20Min ?? true,
    };
    this.predictionTimeoutMs = options.predictionTimeoutMs ?? DEFAULT_PREDICTION_TIMEOUT_MS;
  }

  async run(input: StepInput<AudioLocation>): Promise<StepOutput<WordJson[]>> {
    const t0 = Date.now();
    const file = input.data;
    const meta = (input.metadata ?? {}) as PlainObject;
    const executionId = trimmedId(input.executionId);
    const transcriptId =
      textOrNull(file?.metadata?.transcriptId) ?? textOrNull(meta.transcriptId) ?? executionId ?? "unknown";
    const common = { stepId: this.id, executionId: input.executionId };
    let chunkLen = this.options.segmentSeconds;
    const concurrency = Math.max(1, Math.floor(numberFrom(this.options.concurrency) ?? 2) || 1);
    console.log(
      `${CTAG} Starting — file=${file?.fileName ?? baseName(file?.filePath ?? "")}  segSec=${chunkLen}  concurrency=${concurrency}`,
    );

    try {
      let settings: UserSettings = {};
      try {
        settings = await readSettings();
      } catch {
        /* the chunks read the settings again and fail clearly without a token */
      }
      const preCut = Array.isArray(meta.mixChunkPaths)
        ? meta.mixChunkPaths.filter((p): p is string => typeof p === "string" && p !== "")
        : [];
      if (settings.enableChunking === false && preCut.length === 0) {
        return await new WhisperXTranscriptionStep({ id: this.id, predictionTimeoutMs: this.predictionTimeoutMs }).run(input);
      }

      let chunks: string[];
      let durationSec: number;
      const selfCut = preCut.length === 0;
      if (!selfCut) {
        chunks = preCut;
        const total = numberFrom(meta.totalDurationSec);
        durationSec = total !== undefined && total !== 0 ? total : chunks.length * chunkLen;
        console.log(
          `${CTAG} Using ${chunks.length} pre-segmented mix chunks from multi-TRM chunker (totalDuration=${durationSec.toFixed(1)}s)`,
        );
        chunks.forEach((c, i) => console.log(`${CTAG}   chunk[${i}]: ${baseName(c)}`));
      } else {
        const userSeg = numberFrom(settings.segmentSeconds);
        if (userSeg !== undefined && userSeg > 0) chunkLen = userSeg;
        const probe = await pipelineInvoke("ffprobe_audio", { filePath: file.filePath });
        durationSec = isPlainObject(probe) && isPlainObject(probe.format) ? (numberFrom(probe.format.duration) ?? 0) : 0;
        if (durationSec === 0) durationSec = probeDuration(probe) ?? 0;
        console.log(`${CTAG} Single file mode: duration=${durationSec.toFixed(1)}s — segmenting…`);
        const reply = await pipelineInvoke<{ files?: unknown }>("segment_audio_file", {
          filePath: file.filePath,
          segmentSeconds: chunkLen,
          transcriptId: executionId,
        });
        chunks = Array.isArray(reply?.files) ? reply.files.filter((f): f is string => typeof f === "string") : [];
        console.log(`${CTAG} Segmented into ${chunks.length} chunks`);
      }

      const ceilDuration = Math.ceil(durationSec);
      const entries: ChunkProgressEntry[] = chunks.map((path, i) => ({
        chunkIndex: i,
        startSec: i * chunkLen,
        endSec: durationSec > 0 ? Math.min((i + 1) * chunkLen, ceilDuration) : (i + 1) * chunkLen,
        status: "PENDING",
        artifactPath: path,
        wordCount: 0,
        error: null,
      }));

      const emit = emitOf(meta);
      const report = () => {
        if (!executionId) return;
        const value = entries.map((e) => ({ ...e, wordCount: e.wordCount ?? 0, error: e.error ?? null }));
        if (emit) {
          emit({ kind: "transcript.chunkProgress", value });
        } else {
          pipelineInvoke("update_transcript_chunk_progress", {
            id: executionId,
            chunkProgress: JSON.stringify(value),
          }).catch(() => {});
        }
      };

      const words: WordJson[] = [];
      const rows: AiUsageEvent[] = [];
      const channelIndex = channelIndexOf(file);

      const runChunk = async (entry: ChunkProgressEntry): Promise<void> => {
        const ctag = `${CTAG} chunk[${entry.chunkIndex}]`;
        entry.status = "RUNNING";
        report();
        try {
          const audioUrl = await pipelineInvoke<string>("upload_file_to_replicate", { filePath: entry.artifactPath });
          const s = await readSettings();
          if (!s.replicateToken) throw new Error("Replicate token not configured in settings");
          const created = await createPrediction(audioUrl, s, ctag);
          const audioSecondsBilled = Math.max(0, entry.endSec - entry.startSec);
          const ctx: UsageRowContext = {
            id: newEventId(() => `evt_${Date.now()}_${Math.random().toString(36).slice(2)}`),
            transcriptId,
            executionId,
            stepId: this.id,
            stepOrder: entry.chunkIndex,
            usageStage: "audio-to-text",
            audioSecondsBilled,
          };
          rows.push(usageRow(ctx, created, null, null, { chunkIndex: entry.chunkIndex }));
          const { final } = await pollPrediction(created, CHUNK_POLL_MS, this.predictionTimeoutMs);
          const costUsd = costOf(final, audioSecondsBilled, this.costEstimate, transcriptId);
          rows.push(usageRow(ctx, created, final, costUsd, { chunkIndex: entry.chunkIndex }));
          const chunkWords = buildWords(final.output, {
            offset: entry.startSec,
            channelIndex,
            missingEndIsStart: false,
          });
          words.push(...chunkWords);
          entry.status = "COMPLETED";
          entry.wordCount = chunkWords.length;
          report();
          // Only segments this step cut are its own to remove; pre-cut chunks
          // are the transcript's stored audio chunks.
          if (selfCut) await pipelineInvoke("delete_file", { path: entry.artifactPath }).catch(() => {});
        } catch (err) {
          entry.status = "FAILED";
          entry.error = errorText(err);
          report();
        }
      };

      report();
      await runPool(entries, concurrency, runChunk);

      words.sort((a, b) => a.start - b.start);
      console.log(`${CTAG} Transcription complete — merging ${entries.length} chunks into ${words.length} words`);
      for (const e of entries) {
        console.log(
          `${CTAG}   chunk[${e.chunkIndex}] ${e.startSec.toFixed(0)}–${e.endSec.toFixed(0)}s → status=${e.status}  words=${e.wordCount}` +
            (e.status === "FAILED" ? `  error=${e.error}` : ""),
        );
      }
      if (words.length > 0) {
        console.log(
          `${CTAG} Merged range: ${words[0].start.toFixed(2)}s – ${words[words.length - 1].end.toFixed(2)}s`,
        );
        const dist: Record<string, number> = {};
        for (const w of words) {
          const k = w.speaker ? String(w.speaker) : "NONE";
          dist[k] = (dist[k] ?? 0) + 1;
        }
        console.log(`${CTAG} Speaker distribution (pre-channel-assignment):`, dist);
      }
      if (rows.length > 0) {
        const priced = rows.filter((r) => isNumber(r.costUsd) && r.costUsd > 0).length;
        usageTraceLog(
          "whisperx_chunked",
          `chunked ASR finished — ${rows.length} usage row(s), ${priced} with costUsd > 0`,
          {
            chunkCount: entries.length,
            costs: rows.map((r) => ({ chunk: r.stepOrder, costUsd: r.costUsd, predictionId: (r.metadata as PlainObject).predictionId })),
          },
          { transcriptId, stepId: this.id },
        );
      } else {
        usageTraceLog("whisperx_chunked", "chunked ASR finished — no aiUsage rows recorded", { chunkCount: entries.length }, {
          transcriptId,
          stepId: this.id,
        });
      }

      const metadata: PlainObject = { durationSec, segmentSeconds: chunkLen, chunkCount: entries.length };
      if (rows.length > 0) metadata.aiUsage = rows;

      // A run where no chunk produced a transcription is a failure, never an
      // empty "completed" transcript.
      const completed = entries.filter((e) => e.status === "COMPLETED").length;
      if (completed === 0) {
        const firstError = entries.find((e) => e.error)?.error;
        const error =
          entries.length === 0
            ? "No audio chunks to transcribe"
            : `Transcription failed for all ${entries.length} chunk(s): ${firstError ?? "unknown error"}`;
        return createStepOutput<WordJson[]>([], { ...common, processingTime: Date.now() - t0, error, metadata });
      }
      return createStepOutput(words, { ...common, processingTime: Date.now() - t0, metadata });
    } catch (err) {
      return createStepOutput<WordJson[]>([], { ...common, processingTime: Date.now() - t0, error: errorText(err) });
    }
  }
}

/** Runs the chunks in index order with at most `limit` in flight; a chunk never rejects. */
async function runPool<T>(items: readonly T[], limit: number, fn: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length) await fn(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
}
