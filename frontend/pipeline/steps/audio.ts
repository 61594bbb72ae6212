// Audio-preparation steps: conversion to MP3, channel split, the multi-file
// channel chunker and the adapters that chain them in the built-in recipes.
// All audio work runs in the back end; these steps order the calls and shape
// the results.

import type { PipelineStep } from "../engine/types.ts";
import { errorText } from "../errors.ts";
import { pipelineInvoke } from "../invoke.ts";
import { createStepOutput } from "../shapes/envelopes.ts";
import { inferAudioFormatFromPath } from "../shapes/words.ts";
import type {
  ActivityAnalysisOutput,
  AudioLocation,
  ChannelChunkManifest,
  ChannelSplitOutput,
  StepInput,
  StepOutput,
} from "../shapes/types.ts";
import { isNumber, isPlainObject, sleep, type PlainObject } from "../usage/util.ts";
import {
  applyOverrides,
  baseName,
  CHANNEL_LIST_COUNT,
  codeUnitSort,
  fixed1,
  lowerExt,
  mapBounded,
  pathOf,
  probeDuration,
  trimmedId,
  type StepOverrides,
} from "./util.ts";

export const CHUNK_SECONDS = 900;
export const GENERIC_AUDIO_EXTENSIONS: readonly string[] = [".mp3", ".m4a", ".wav", ".aac", ".flac"];
export const CHUNKER_PROBE_LIMIT = 3;
export const CHUNKER_SPLIT_LIMIT = 2;
const PREP_POLL_MS = 250;

const isTrm = (p: string) => lowerExt(p) === ".trm";

/** One row of the transcript's audio chunks, as the store takes it. */
export interface AudioChunkInsert {
  channelIndex: number;
  chunkIndex: number;
  filePath: string;
  globalStartSec: number;
  globalEndSec: number;
  durationSec: number;
  sourceFile: string | null;
}

/**
 * Rows of one chunk list. With an unknown total (every probe unreadable) a
 * chunk ends one chunk length after its start instead of at 0, so no row has a
 * negative length.
 */
export function chunkRows(paths: readonly string[], channelIndex: number, totalSec: number): AudioChunkInsert[] {
  return paths.map((filePath, chunkIndex) => {
    const start = chunkIndex * CHUNK_SECONDS;
    const nominalEnd = (chunkIndex + 1) * CHUNK_SECONDS;
    const end = totalSec > 0 ? Math.max(start, Math.min(nominalEnd, totalSec)) : nominalEnd;
    return {
      channelIndex,
      chunkIndex,
      filePath,
      globalStartSec: start,
      globalEndSec: end,
      durationSec: end - start,
      sourceFile: null,
    };
  });
}

function audioLocationFor(path: string, fallbackName: string, metadata: PlainObject): AudioLocation {
  return {
    filePath: path,
    fileName: baseName(path, fallbackName),
    fileSize: 0,
    format: inferAudioFormatFromPath(path),
    createdAt: new Date(),
    metadata,
  };
}

// ---------------------------------------------------------------------------

interface PrepJob {
  status?: string;
  stage?: string;
  progressPercent?: number;
  logs?: unknown[];
  result?: { file_path?: string; file_size?: number } | null;
  error?: string | null;
}

export class AudioToMp3Step implements PipelineStep<AudioLocation[], AudioLocation> {
  id = "audio-to-mp3";
  name = "Audio to MP3 Converter";
  inputType = "AudioLocationArray";
  outputType = "AudioLocation";
  costEstimate = 0;
  ui = { label: "Convert", colorClass: "bg-blue-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<AudioLocation[]>): Promise<StepOutput<AudioLocation>> {
    const files = Array.isArray(input.data) ? input.data : [];
    const t0 = Date.now();
    const executionId = trimmedId(input.executionId);
    const common = { stepId: this.id, executionId: input.executionId };
    try {
      if (files.length === 0) throw new Error("No audio files provided");
      if (files.length === 1) return await this.passThrough(files[0], executionId, common, t0);

      console.log(`[Audio to MP3 Converter] Starting audio processing for ${files.length} files`);
      const job = (await pipelineInvoke<{ jobId: string }>("start_audio_prep_job", {
        filePaths: files.map((f) => f.filePath),
        transcriptId: executionId,
      })) ?? { jobId: "" };
      const result = await this.pollJob(String(job.jobId), executionId);
      const processingTime = Date.now() - t0;
      const out: AudioLocation = {
        filePath: result.path,
        fileName: baseName(result.path, "output.mp3"),
        fileSize: result.size,
        format: "mp3",
        metadata: { processingStep: "audio-to-mp3", inputFiles: files.length, processingTime },
        createdAt: new Date(),
      };
      console.log(`[Audio to MP3 Converter] Completed processing in ${processingTime}ms → ${out.fileName}`);
      if (executionId) {
        await pipelineInvoke("update_transcript_file_url", { id: executionId, fileUrl: out.filePath }).catch(() =>
          console.warn("[audio-to-mp3] Failed to persist file_url"),
        );
      }
      return createStepOutput(out, {
        ...common,
        processingTime,
        metadata: { inputFileCount: files.length, outputFormat: "mp3" },
      });
    } catch (err) {
      const message = errorText(err);
      console.error(`[Audio to MP3 Converter] Failed: ${message}`);
      return createStepOutput(files[0] as AudioLocation, {
        ...common,
        processingTime: Date.now() - t0,
        error: message,
        metadata: { inputFileCount: files.length, failed: true },
      });
    }
  }

  private async passThrough(
    file: AudioLocation,
    executionId: string | null,
    common: { stepId: string; executionId?: string },
    t0: number,
  ): Promise<StepOutput<AudioLocation>> {
    if (isTrm(file.filePath)) {
      console.log(
        "[audio-to-mp3] Single TRM: passing through (no convert). 4ch split will run on TRM and produce combined MP3 + 4 channels.",
      );
    }
    if (executionId) {
      await pipelineInvoke("update_transcript_file_url", { id: executionId, fileUrl: file.filePath }).catch(() =>
        console.warn("[audio-to-mp3] Failed to persist passthrough file_url"),
      );
    }
    return createStepOutput(file, {
      ...common,
      processingTime: Date.now() - t0,
      metadata: { inputFileCount: 1, passThrough: true },
    });
  }

  private async pollJob(jobId: string, executionId: string | null): Promise<{ path: string; size: number }> {
    let lastKey: string | undefined;
    const seen = new Set<string>();
    for (;;) {
      const job = ((await pipelineInvoke<PrepJob>("get_audio_prep_job", { jobId })) ?? {}) as PrepJob;
      const status = String(job.status ?? "");
      const stage = String(job.stage ?? "");
      const pct = Math.min(100, Math.max(0, Math.round(isNumber(job.progressPercent) ? job.progressPercent : 0)));
      const logs = Array.isArray(job.logs) ? job.logs.map(String) : [];
      const key = `${status}\u0000${stage}\u0000${pct}`;
      if (key !== lastKey) {
        lastKey = key;
        if (executionId) {
          const entry = [
            {
              stepId: this.id,
              stepName: this.name,
              metadata: {
                prepStage: stage,
                prepProgressPercent: pct,
                prepStatus: status,
                prepLogTail: logs.slice(-5),
                running: status === "running",
              },
            },
          ];
          await pipelineInvoke("update_transcript_step_results", {
            id: executionId,
            stepResults: JSON.stringify(entry),
          }).catch(() => console.warn("[audio-to-mp3] Failed to persist prep progress"));
        }
      }
      for (const line of logs) {
        if (seen.has(line)) continue;
        seen.add(line);
        console.log(`[audio-to-mp3][job:${jobId}] ${line}`);
      }
      if (status === "completed") {
        const path = job.result?.file_path;
        if (typeof path !== "string" || path === "") throw new Error("audio prep job completed without result path");
        const size = job.result?.file_size;
        return { path, size: isNumber(size) ? size : 0 };
      }
      if (status === "failed") {
        throw new Error(job.error || `audio prep failed at stage: ${stage || "unknown"}`);
      }
      await sleep(PREP_POLL_MS);
    }
  }
}

// ---------------------------------------------------------------------------

interface SplitReply {
  all?: unknown;
  allMixPath?: unknown;
  channels?: unknown;
  dir?: unknown;
  channelWavs?: unknown;
  channelLayout?: unknown;
  channelAnalysis?: unknown;
  primaryChannel?: unknown;
}

function mixOf(reply: SplitReply | null | undefined): string {
  if (!reply) return "";
  if (typeof reply.all === "string") return reply.all;
  if (typeof reply.allMixPath === "string") return reply.allMixPath;
  return "";
}

function channelsOf(reply: SplitReply | null | undefined): string[] {
  return reply && Array.isArray(reply.channels) ? reply.channels.filter((c): c is string => typeof c === "string") : [];
}

export class TrmFourChannelSplitStep implements PipelineStep<AudioLocation, ChannelSplitOutput> {
  id = "trm-4ch-split";
  name = "TRM 4-Channel Split";
  inputType = "AudioLocation";
  outputType = "ChannelSplitOutput";
  ui = { label: "4ch Split", colorClass: "bg-purple-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<AudioLocation>): Promise<StepOutput<ChannelSplitOutput>> {
    const t0 = Date.now();
    const path = pathOf(input.data) ?? "";
    const common = { stepId: this.id, executionId: input.executionId };
    try {
      if (!isTrm(path)) {
        console.warn(
          "[trm-4ch-split] Input is not a .trm file; channel count may be 1–2. For 4 distinct channels (and correct volume-per-channel in MultiChannelControls), the pipeline must pass the raw TRM to this step, not the derived MP3.",
        );
      }
      const probe = await pipelineInvoke("ffprobe_audio", { filePath: path });
      const reply = (await pipelineInvoke<SplitReply>("split_audio_channels", {
        filePath: path,
        transcriptId: trimmedId(input.executionId),
      })) ?? {};
      const out: ChannelSplitOutput = { allMixPath: mixOf(reply), channelPaths: channelsOf(reply), probe };
      const metadata: PlainObject = {
        channelCount: out.channelPaths.length,
        outputDir: reply.dir,
        allMixPath: out.allMixPath,
        channelPaths: out.channelPaths,
      };
      if (Array.isArray(reply.channelWavs)) metadata.channelWavPaths = reply.channelWavs;
      if (typeof reply.channelLayout === "string") metadata.channelLayout = reply.channelLayout;
      metadata.channelAnalysis = reply.channelAnalysis;
      if (isNumber(reply.primaryChannel)) metadata.primaryChannel = reply.primaryChannel;
      const duration = probeDuration(probe);
      if (duration !== undefined && duration !== 0) metadata.duration = duration;
      metadata.probe = probe;
      return createStepOutput(out, { ...common, processingTime: Date.now() - t0, metadata });
    } catch (err) {
      return createStepOutput(
        { allMixPath: path, channelPaths: [], probe: null },
        { ...common, processingTime: Date.now() - t0, error: errorText(err) },
      );
    }
  }
}

// ---------------------------------------------------------------------------

const TAG = "[multi-trm-channel-chunker]";

export interface ChunkerCounters {
  probesInFlight: number;
  maxProbesInFlight: number;
  splitsInFlight: number;
  maxSplitsInFlight: number;
}

function emptyManifest(transcriptId: string): ChannelChunkManifest {
  return { totalDurationSec: 0, mixChunkPaths: [], channelChunkPaths: [[], [], [], []], transcriptId };
}

export class MultiTrmChannelChunkerStep implements PipelineStep<Array<AudioLocation | string>, ChannelChunkManifest> {
  id = "multi-trm-channel-chunker";
  name = "Multi-TRM Channel Chunker";
  inputType = "AudioLocationArray";
  outputType = "ChannelChunkManifest";
  ui = { label: "TRM Chunker", colorClass: "bg-indigo-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<Array<AudioLocation | string>>): Promise<StepOutput<ChannelChunkManifest>> {
    const t0 = Date.now();
    const executionId = trimmedId(input.executionId);
    const common = { stepId: this.id, executionId: input.executionId };
    const items = Array.isArray(input.data) ? input.data : [];
    const paths = items.map(pathOf).filter((p): p is string => typeof p === "string" && p !== "");
    const trm = paths.filter(isTrm);
    const generic = trm.length > 0 ? [] : paths.filter((p) => GENERIC_AUDIO_EXTENSIONS.includes(lowerExt(p)));
    const fail = (error: string) =>
      createStepOutput(emptyManifest(executionId ?? ""), { ...common, processingTime: Date.now() - t0, error });

    console.log(`${TAG} Input: ${trm.length} TRM, ${generic.length} generic audio path(s)`);
    if (trm.length === 0 && generic.length === 0) {
      console.warn(`${TAG} No TRM or supported audio (.mp3, .m4a, .wav, …)`);
      return fail("No TRM or supported audio files provided");
    }

    try {
      const mixList: string[] = [];
      const channelLists: string[][] = [[], [], [], []];
      const standIn = [false, false, false, false];
      let total = 0;

      const addSource = (mix: string, channels: string[]) => {
        mixList.push(mix);
        for (let k = 0; k < CHANNEL_LIST_COUNT; k++) {
          if (k < channels.length) channelLists[k].push(channels[k]);
          else {
            // A source with fewer channels stands in with its mix; the volume
            // analysis keeps such lists out of overtalk detection.
            channelLists[k].push(mix);
            standIn[k] = true;
          }
        }
      };

      if (generic.length > 0) {
        const sorted = codeUnitSort(generic);
        console.log(`${TAG} Generic pipeline: ${sorted.length} file(s)`);
        const joined = await joinFiles(sorted);
        total = probeDuration(await pipelineInvoke("ffprobe_audio", { filePath: joined })) ?? 0;
        console.log(`${TAG} Probed combined/generic source → ${fixed1(total)}s`);
        console.log(`${TAG} split_audio_channels (generic): ${baseName(joined)}`);
        const reply = await pipelineInvoke<SplitReply>("split_audio_channels", {
          filePath: joined,
          transcriptId: executionId,
        });
        const mix = mixOf(reply);
        if (!mix) return fail("split_audio_channels returned no combined mix path");
        addSource(mix, channelsOf(reply));
      } else {
        const sorted = codeUnitSort(trm);
        console.log(`${TAG} Processing ${sorted.length} TRM file(s) in order:`, sorted);
        const durations = await mapBounded(sorted, CHUNKER_PROBE_LIMIT, async (p) => {
          const d = probeDuration(await pipelineInvoke("ffprobe_audio", { filePath: p })) ?? 0;
          console.log(`${TAG} Probed ${baseName(p)} → ${fixed1(d)}s`);
          return d;
        });
        total = durations.reduce((a, b) => a + (b > 0 ? b : 0), 0);
        console.log(`${TAG} Total duration: ${fixed1(total)}s (${fixed1(total / 60)} min)`);
        const splits = await mapBounded(sorted, CHUNKER_SPLIT_LIMIT, async (p) => {
          console.log(`${TAG} Splitting channels for: ${baseName(p)}`);
          const reply = await pipelineInvoke<SplitReply>("split_audio_channels", {
            filePath: p,
            transcriptId: executionId,
          });
          console.log(`${TAG}   split_audio_channels raw result:`, JSON.stringify(splitSummary(reply)));
          return reply;
        });
        splits.forEach((reply, i) => {
          const mix = mixOf(reply);
          if (!mix) throw new Error(`split_audio_channels returned no combined mix path for ${baseName(sorted[i])}`);
          const channels = channelsOf(reply);
          console.log(`${TAG}   allMixPath: ${mix}`);
          console.log(`${TAG}   channels (${channels.length}): ${channels.join(", ")}`);
          addSource(mix, channels);
        });
      }

      console.log(`${TAG} Concatenating + segmenting mix (${mixList.length} source files)…`);
      const mixChunkPaths = withoutTailSliver(await joinAndSegment(mixList, executionId), total);
      console.log(`${TAG} Mix chunks (${mixChunkPaths.length}):`, mixChunkPaths);
      const channelChunkPaths = await Promise.all(
        channelLists.map(async (list, k) => {
          console.log(`${TAG} Concatenating + segmenting ch${k} (${list.length} source files)…`);
          const chunks = withoutTailSliver(await joinAndSegment(list, executionId), total);
          console.log(`${TAG} ch${k} chunks (${chunks.length}):`, chunks);
          return chunks;
        }),
      );

      const rows = [
        ...chunkRows(mixChunkPaths, -1, total),
        ...channelChunkPaths.flatMap((chunks, k) => chunkRows(chunks, k, total)),
      ];
      const counts = channelChunkPaths.map((c) => c.length);
      console.log(
        `${TAG} AudioChunk rows to insert: ${rows.length}  (mix=${mixChunkPaths.length}, ch0=${counts[0]}, ch1=${counts[1]}, ch2=${counts[2]}, ch3=${counts[3]})`,
      );
      if (executionId && rows.length > 0) {
        try {
          await pipelineInvoke("save_audio_chunks", { transcriptId: executionId, chunks: rows });
        } catch (err) {
          console.warn(`${TAG} save_audio_chunks failed (non-fatal):`, errorText(err));
        }
      }

      const manifest: ChannelChunkManifest = {
        totalDurationSec: total,
        mixChunkPaths,
        channelChunkPaths,
        transcriptId: executionId ?? "",
      };
      return createStepOutput(manifest, {
        ...common,
        processingTime: Date.now() - t0,
        metadata: {
          trmCount: trm.length,
          genericFileCount: generic.length,
          totalDurationSec: total,
          mixChunkCount: mixChunkPaths.length,
          channelChunkCounts: counts,
          channelIsMixStandIn: standIn,
        },
      });
    } catch (err) {
      return fail(errorText(err));
    }
  }
}

/** A last piece shorter than this is the encoder's padding, not recording. */
const TAIL_SLIVER_SEC = 1;

/**
 * Cutting a recording whose length is a whole number of chunks leaves a last
 * piece of a fraction of a second (encoder padding). It holds no speech, and
 * would be transcribed, measured and stored as a chunk of its own.
 */
export function withoutTailSliver(chunks: string[], totalSec: number): string[] {
  if (totalSec <= 0 || chunks.length < 2) return chunks;
  const lastStart = (chunks.length - 1) * CHUNK_SECONDS;
  if (totalSec - lastStart >= TAIL_SLIVER_SEC) return chunks;
  console.log(`${TAG} Dropping ${(totalSec - lastStart).toFixed(3)}s tail piece: ${chunks[chunks.length - 1]}`);
  return chunks.slice(0, -1);
}

/** Only the path fields of a split reply reach the console. */
function splitSummary(reply: SplitReply | null | undefined): PlainObject {
  return { all: mixOf(reply), channels: channelsOf(reply), dir: typeof reply?.dir === "string" ? reply.dir : null };
}

async function joinFiles(paths: readonly string[]): Promise<string> {
  if (paths.length === 1) return paths[0];
  const reply = await pipelineInvoke<{ file_path?: unknown }>("concatenate_audio_files", { filePaths: [...paths] });
  return typeof reply?.file_path === "string" && reply.file_path !== "" ? reply.file_path : paths[0];
}

async function joinAndSegment(paths: readonly string[], transcriptId: string | null): Promise<string[]> {
  if (paths.length === 0) return [];
  const joined = await joinFiles(paths);
  const reply = await pipelineInvoke<{ files?: unknown }>("segment_audio_file", {
    filePath: joined,
    segmentSeconds: CHUNK_SECONDS,
    transcriptId,
  });
  const files = Array.isArray(reply?.files) ? reply.files.filter((f): f is string => typeof f === "string") : [];
  return codeUnitSort(files);
}

// ---------------------------------------------------------------------------

export class ChunkManifestToChannelSplitAdapter implements PipelineStep<ChannelChunkManifest, ChannelSplitOutput> {
  id = "chunk-manifest-to-channel-split-adapter";
  name = "Chunk Manifest to Channel Split";
  inputType = "ChannelChunkManifest";
  outputType = "ChannelSplitOutput";
  ui = { label: "Adapter", colorClass: "bg-gray-500" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<ChannelChunkManifest>): Promise<StepOutput<ChannelSplitOutput>> {
    const m = input.data ?? emptyManifest("");
    const mixChunkPaths = Array.isArray(m.mixChunkPaths) ? m.mixChunkPaths : [];
    const channelChunkPaths = Array.isArray(m.channelChunkPaths) ? m.channelChunkPaths : [];
    const totalDurationSec = isNumber(m.totalDurationSec) ? m.totalDurationSec : 0;
    const out: ChannelSplitOutput = {
      allMixPath: mixChunkPaths[0] ?? "",
      channelPaths: channelChunkPaths.map((list) => (Array.isArray(list) && typeof list[0] === "string" ? list[0] : "")),
      probe: { format: { duration: totalDurationSec } },
    };
    return createStepOutput(out, {
      stepId: this.id,
      executionId: input.executionId,
      processingTime: 0,
      metadata: { totalDurationSec, mixChunkPaths, channelChunkPaths, transcriptId: m.transcriptId ?? "" },
    });
  }
}

export class ChannelSplitToAudioLocationAdapter implements PipelineStep<ChannelSplitOutput, AudioLocation> {
  id = "channel-split-to-audio-location-adapter";
  name = "Channel Split to Audio Location";
  inputType = "ChannelSplitOutput";
  outputType = "AudioLocation";
  ui = { label: "Adapter", colorClass: "bg-gray-600" };
  dependsOn?: string[] = ["chunk-manifest-to-channel-split-adapter"];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<ChannelSplitOutput>): Promise<StepOutput<AudioLocation>> {
    const split = input.data;
    const path = split?.allMixPath ?? "";
    const out = audioLocationFor(path, "mixed.mp3", { channels: split?.channelPaths ?? [], probe: split?.probe });
    return createStepOutput(out, {
      stepId: this.id,
      executionId: input.executionId,
      processingTime: 0,
      metadata: { audioFilePath: path },
    });
  }
}

export class ChannelSplitToAudioLocationFullAdapter implements PipelineStep<ChannelSplitOutput, AudioLocation> {
  id = "channel-split-to-audio-location-full";
  name = "Channel Split → AudioLocation (Full Context)";
  inputType = "ChannelSplitOutput";
  outputType = "AudioLocation";
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<ChannelSplitOutput>): Promise<StepOutput<AudioLocation>> {
    const split = input.data;
    const path = split?.allMixPath ?? "";
    const channelPaths = split?.channelPaths ?? [];
    const out = audioLocationFor(path, "mixed.mp3", { channels: channelPaths, probe: split?.probe });
    const duration = isPlainObject(split?.probe) && isPlainObject(split.probe.format)
      ? (isNumber(split.probe.format.duration) ? split.probe.format.duration : split.probe.format.Duration)
      : undefined;
    if (isNumber(duration)) out.duration = duration;
    return createStepOutput(out, {
      stepId: this.id,
      executionId: input.executionId,
      metadata: { audioFilePath: path, channelFiles: { allMixPath: path, channelPaths }, probe: split?.probe },
    });
  }
}

async function activityToLocation(
  step: PipelineStep,
  input: StepInput<ActivityAnalysisOutput>,
  processingTime: number | undefined,
): Promise<StepOutput<AudioLocation>> {
  const path = input.metadata?.audioFilePath;
  if (typeof path !== "string" || path === "") throw new Error("Audio file path not found in metadata");
  const out = audioLocationFor(path, "mixed.mp3", { activityAnalysis: input.data });
  return createStepOutput(out, { stepId: step.id, executionId: input.executionId, processingTime });
}

export class ActivityToAudioLocationAdapter implements PipelineStep<ActivityAnalysisOutput, AudioLocation> {
  id = "activity-to-audio-location-adapter";
  name = "Activity to Audio Location";
  inputType = "ActivityAnalysisOutput";
  outputType = "AudioLocation";
  ui = { label: "Adapter", colorClass: "bg-gray-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  run(input: StepInput<ActivityAnalysisOutput>): Promise<StepOutput<AudioLocation>> {
    return activityToLocation(this, input, 0);
  }
}

export class ActivityToAudioLocationFullAdapter implements PipelineStep<ActivityAnalysisOutput, AudioLocation> {
  id = "activity-to-audio-location-full";
  name = "Activity → AudioLocation (Full Context)";
  inputType = "ActivityAnalysisOutput";
  outputType = "AudioLocation";
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  run(input: StepInput<ActivityAnalysisOutput>): Promise<StepOutput<AudioLocation>> {
    return activityToLocation(this, input, undefined);
  }
}
