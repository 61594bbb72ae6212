// Channel volume analysis and channel-based speaker assignment. Court
// recorders put each microphone on its own channel, so the loudest channel at
// a moment tells who speaks. Neither step ever fails a run.

import { argmaxWithGap, normalizeRelativeRms } from "../channel/levels.ts";
import type { PipelineStep } from "../engine/types.ts";
import { errorText } from "../errors.ts";
import { pipelineInvoke } from "../invoke.ts";
import { createStepOutput } from "../shapes/envelopes.ts";
import type { ChannelSplitOutput, StepInput, StepOutput, WordJson } from "../shapes/types.ts";
import { isNumber, isPlainObject, type PlainObject } from "../usage/util.ts";
import { applyOverrides, mapBounded, trimmedId, type StepOverrides } from "./util.ts";

export const OVERTALK_THRESHOLD = 0.05;
export const BINS_PER_FILE = 200;
export const CHANNEL_CHUNK_POOL = 2;

export interface ChannelVolumeSeries {
  ch: number;
  rms: number[];
}

export interface OvertalkRegion {
  start: number;
  end: number;
  channels: number[];
}

interface PeaksDto {
  bins?: number;
  duration?: number;
  min?: unknown[];
  max?: unknown[];
}

function num0(v: unknown): number {
  return isNumber(v) && Number.isFinite(v) ? v : 0;
}

/** Level of each bin: √((min² + max²) ÷ 2), a missing value counting 0. */
export function binLevels(peaks: PeaksDto): number[] {
  const min = Array.isArray(peaks.min) ? peaks.min : [];
  const max = Array.isArray(peaks.max) ? peaks.max : [];
  const n = Math.max(min.length, max.length);
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) {
    const a = num0(min[i]);
    const b = num0(max[i]);
    out[i] = Math.sqrt((a * a + b * b) / 2);
  }
  return out;
}

function peak(values: readonly number[]): number {
  let m = 0;
  for (const v of values) if (v > m) m = v;
  return m;
}

async function measure(filePath: string): Promise<PeaksDto> {
  const reply = await pipelineInvoke<PeaksDto>("compute_waveform_peaks_for_channel", {
    filePath,
    channelIndex: 0,
    maxBins: BINS_PER_FILE,
  });
  return isPlainObject(reply) ? reply : {};
}

interface MeasuredChunk {
  levels: number[];
  duration: number;
}

/**
 * Puts chunk levels onto one grid of equal-width bins. Each chunk is measured
 * with the same bin count whatever its length, so a shorter last chunk has
 * narrower bins; appending them would shift every later time. The grid width
 * comes from the first full chunk; each target bin takes the level of the
 * source bin holding its midpoint, placed by the chunks' real durations.
 */
export function resampleToUniformGrid(chunks: readonly MeasuredChunk[], binWidth: number, binCount: number): number[] {
  const out = new Array<number>(binCount).fill(0);
  let chunkIdx = 0;
  let chunkStart = 0;
  for (let j = 0; j < binCount; j++) {
    const t = (j + 0.5) * binWidth;
    while (chunkIdx < chunks.length && t >= chunkStart + chunks[chunkIdx].duration) {
      chunkStart += chunks[chunkIdx].duration;
      chunkIdx++;
    }
    if (chunkIdx >= chunks.length) break;
    const c = chunks[chunkIdx];
    if (c.levels.length === 0 || c.duration <= 0) continue;
    const k = Math.min(c.levels.length - 1, Math.floor(((t - chunkStart) / c.duration) * c.levels.length));
    out[j] = c.levels[k];
  }
  return out;
}

function standInFlags(meta: PlainObject): boolean[] {
  const v = meta.channelIsMixStandIn;
  return Array.isArray(v) ? v.map((x) => x === true) : [];
}

export class ChannelVolumeAnalysisStep implements PipelineStep<ChannelSplitOutput, ChannelSplitOutput> {
  id = "channel-volume-analysis";
  name = "Channel Volume Analysis";
  inputType = "ChannelSplitOutput";
  outputType = "ChannelSplitOutput";
  ui = { label: "Channel Vol", colorClass: "bg-indigo-600" };
  dependsOn?: string[] = ["chunk-manifest-to-channel-split-adapter"];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<ChannelSplitOutput>): Promise<StepOutput<ChannelSplitOutput>> {
    const T = "[channel-volume-analysis]";
    const t0 = Date.now();
    const split = input.data;
    const meta = (input.metadata ?? {}) as PlainObject;
    const executionId = trimmedId(input.executionId);
    const common = { stepId: this.id, executionId: input.executionId };
    const channelPaths = Array.isArray(split?.channelPaths) ? split.channelPaths : [];
    try {
      console.log(`${T} Starting — transcriptId=${input.executionId ?? ""}`);
      console.log(`${T} allMixPath:`, split?.allMixPath);
      console.log(`${T} channelPaths (${channelPaths.length}):`, channelPaths);
      if (channelPaths.length === 0) {
        console.warn(`${T} No channel paths — skipping volume analysis`);
        return createStepOutput(split, {
          ...common,
          processingTime: Date.now() - t0,
          metadata: { channelVolumeData: [], overtalkRegions: [] },
        });
      }

      const lists = Array.isArray(meta.channelChunkPaths)
        ? meta.channelChunkPaths.filter(
            (l): l is string[] => Array.isArray(l) && l.every((p) => typeof p === "string"),
          )
        : [];
      const totalDurationSec = isNumber(meta.totalDurationSec) && meta.totalDurationSec > 0 ? meta.totalDurationSec : 0;
      const stitched = lists.some((l) => l.length > 1);

      let series: ChannelVolumeSeries[];
      let durationSec: number;
      if (stitched) {
        const maxChunks = Math.max(...lists.map((l) => l.length));
        console.log(
          `${T} Stitching channel volume across joined timeline — channels=${lists.length}, maxChunksPerChannel=${maxChunks}, totalDurationSec=${totalDurationSec.toFixed(1)}`,
        );
        const measured = await Promise.all(
          lists.map(async (chunks, c) => {
            if (chunks.length === 0) {
              console.warn(`${T}   ch${c}: no chunk paths — using empty RMS series`);
              return [] as MeasuredChunk[];
            }
            const results = await mapBounded(chunks, CHANNEL_CHUNK_POOL, async (path, j) => {
              console.log(`${T}   ch${c}[chunk ${j}]: ${path}`);
              const p = await measure(path);
              return { levels: binLevels(p), duration: num0(p.duration) };
            });
            const bins = results.reduce((a, r) => a + r.levels.length, 0);
            const dur = results.reduce((a, r) => a + r.duration, 0);
            console.log(`${T}   ch${c}: stitched ${results.length} chunk(s) → ${bins} bins, duration≈${dur.toFixed(1)}s`);
            return results;
          }),
        );
        const channelDurations = measured.map((m) => m.reduce((a, r) => a + r.duration, 0));
        durationSec = totalDurationSec || Math.max(0, ...channelDurations);
        const first = measured.flat().find((m) => m.levels.length > 0 && m.duration > 0);
        if (first && durationSec > 0) {
          const binCount = Math.max(1, Math.round(durationSec / (first.duration / first.levels.length)));
          const width = durationSec / binCount;
          series = measured.map((chunks, ch) => ({
            ch,
            rms: chunks.length === 0 ? [] : resampleToUniformGrid(chunks, width, binCount),
          }));
        } else {
          series = measured.map((chunks, ch) => ({ ch, rms: chunks.flatMap((c) => c.levels) }));
        }
        const longest = Math.max(0, ...series.map((s) => s.rms.length));
        console.log(`${T} stitched ${maxChunks} chunks per channel → totalBins=${longest} durationSec=${durationSec.toFixed(1)}`);
      } else {
        console.log(`${T} Computing waveform peaks for ${channelPaths.length} channels (maxBins=${BINS_PER_FILE})…`);
        const peaks = await Promise.all(
          channelPaths.map((path, k) => {
            console.log(`${T}   ch${k}: ${path}`);
            return measure(path);
          }),
        );
        console.log(`${T} Peak computation results:`);
        peaks.forEach((p, k) => {
          const bins = isNumber(p.bins) ? p.bins : Array.isArray(p.max) ? p.max.length : 0;
          const maxSample = Array.isArray(p.max) ? peak(p.max.map(num0)) : 0;
          console.log(`${T}   ch${k}: duration=${num0(p.duration)}s  bins=${bins}  maxSample=${maxSample.toFixed(4)}`);
        });
        series = peaks.map((p, ch) => ({ ch, rms: binLevels(p) }));
        durationSec = peaks.map((p) => num0(p.duration)).find((d) => d !== 0) ?? 0;
      }

      console.log(`${T} channelVolumeData built: ${series.length} channels, estimatedDuration=${durationSec}s`);
      for (const s of series) {
        const nonZero = s.rms.filter((v) => v !== 0).length;
        console.log(`${T}   ch${s.ch}: ${s.rms.length} bins, ${nonZero} non-zero, peak RMS=${peak(s.rms).toFixed(4)}`);
      }

      // A list that only repeats the mix (a source with fewer channels) would
      // report overtalk wherever anyone speaks; it keeps its series but takes
      // no part in overtalk detection.
      const standIn = standInFlags(meta);
      const regions = this.computeOvertalkRegions(
        series.filter((s) => !standIn[s.ch]),
        durationSec,
        Math.max(0, ...series.map((s) => s.rms.length)),
      );
      console.log(`${T} Overtalk regions detected: ${regions.length}`, regions.slice(0, 5));

      if (executionId) {
        console.log(`${T} Saving channelVolumeData + overtalkRegions to transcript ${executionId}…`);
        await pipelineInvoke("update_transcript_channel_volume_data", {
          id: executionId,
          channelVolumeData: JSON.stringify(series),
        });
        await pipelineInvoke("update_transcript_overtalk_regions", {
          id: executionId,
          overtalkRegions: JSON.stringify(regions),
        });
        console.log(`${T} ✓ Saved successfully`);
      } else {
        console.warn(`${T} No transcriptId — channel volume data NOT persisted`);
      }

      return createStepOutput(split, {
        ...common,
        processingTime: Date.now() - t0,
        metadata: { channelVolumeData: series, overtalkRegions: regions, channelCount: series.length, durationSec },
      });
    } catch (err) {
      const message = errorText(err);
      console.error(`${T} FAILED:`, message);
      return createStepOutput(split, {
        ...common,
        processingTime: Date.now() - t0,
        metadata: { channelVolumeData: [], overtalkRegions: [], error: message },
      });
    }
  }

  /**
   * Maximal runs of consecutive bins where two or more channels exceed the
   * threshold. `binCount` keeps the time grid of all channels when some are
   * left out of the test.
   */
  computeOvertalkRegions(series: readonly ChannelVolumeSeries[], duration: number, binCount?: number): OvertalkRegion[] {
    const n = Math.max(1, binCount ?? 0, ...series.map((s) => s.rms.length));
    const binLen = duration / n;
    const regions: OvertalkRegion[] = [];
    let current: OvertalkRegion | null = null;
    for (let p = 0; p < n; p++) {
      const active = series.filter((s) => num0(s.rms[p]) > OVERTALK_THRESHOLD).map((s) => s.ch);
      if (active.length >= 2) {
        if (current && current.end >= p * binLen - 1.5 * binLen) {
          current.end = (p + 1) * binLen;
          current.channels = [...new Set([...current.channels, ...active])].sort((a, b) => a - b);
        } else {
          current = { start: p * binLen, end: (p + 1) * binLen, channels: [...active].sort((a, b) => a - b) };
          regions.push(current);
        }
      } else {
        current = null;
      }
    }
    return regions;
  }
}

// ---------------------------------------------------------------------------

export class ChannelBasedSpeakerAssignmentStep implements PipelineStep<WordJson[], WordJson[]> {
  id = "channel-based-speaker-assignment";
  name = "Channel-Based Speaker Assignment";
  inputType = "WordJsonArray";
  outputType = "WordJsonArray";
  ui = { label: "Channel Speaker", colorClass: "bg-teal-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<WordJson[]>): Promise<StepOutput<WordJson[]>> {
    const T = "[channel-based-speaker-assignment]";
    const t0 = Date.now();
    const words = Array.isArray(input.data) ? input.data : [];
    const executionId = trimmedId(input.executionId);
    const common = { stepId: this.id, executionId: input.executionId };
    const skip = (reason: string) =>
      createStepOutput(words, { ...common, processingTime: Date.now() - t0, metadata: { skipped: true, reason } });
    try {
      console.log(`${T} Starting — transcriptId=${input.executionId ?? ""}  inputWords=${words.length}`);
      if (!executionId) {
        console.warn(`${T} No transcriptId — skipping speaker assignment`);
        return skip("no transcript id");
      }
      console.log(`${T} Fetching transcript ${executionId} to get channel volume series…`);
      const row = await pipelineInvoke<PlainObject | null>("get_transcript", { id: executionId });
      const text = isPlainObject(row)
        ? (typeof row.channelVolumeData === "string" ? row.channelVolumeData : row.channel_volume_data)
        : undefined;
      if (typeof text !== "string" || text === "") {
        console.log(`${T} channelVolumeData from DB: null/missing`);
        console.warn(
          `${T} No channel volume data in transcript row — speaker assignment skipped. Was channel-volume-analysis step successful?`,
        );
        return skip("no channel volume data");
      }
      console.log(`${T} channelVolumeData from DB: ${text.length} chars`);
      const parsed: unknown = JSON.parse(text);
      if (!Array.isArray(parsed)) throw new Error("stored channelVolumeData is not a list");
      const series: ChannelVolumeSeries[] = parsed
        .filter(isPlainObject)
        .map((s) => ({ ch: num0(s.ch), rms: Array.isArray(s.rms) ? s.rms.map(num0) : [] }));
      console.log(`${T} Parsed channelVolumeData: ${series.length} channels`);
      for (const s of series) console.log(`${T}   ch${s.ch}: ${s.rms.length} RMS bins, peak=${peak(s.rms).toFixed(4)}`);
      if (series.length === 0) {
        console.warn(`${T} channelVolumeData is empty — skipping speaker assignment`);
        return skip("empty channel volume data");
      }

      const numBins = Math.max(1, ...series.map((s) => s.rms.length));
      const duration = this.estimateDuration(words, input.metadata);
      console.log(`${T} Assigning speakers: ${words.length} words, numBins=${numBins}, estimatedDuration=${duration.toFixed(1)}s`);
      const out = words.map((w) => this.assignSpeakerForWord(w, series, numBins, duration));

      const dist: Record<string, number> = {};
      for (const w of out) {
        const k = w.speaker ? String(w.speaker) : "UNKNOWN";
        dist[k] = (dist[k] ?? 0) + 1;
      }
      console.log(`${T} Speaker distribution after assignment:`, dist);
      const sample = out.length <= 10 ? out : [...out.slice(0, 5), ...out.slice(-5)];
      console.log(
        `${T} Word sample (first 5 + last 5):`,
        sample.map((w) => `[${w.speaker}] "${w.word}" ${w.start.toFixed(2)}–${w.end.toFixed(2)}s`),
      );
      return createStepOutput(out, {
        ...common,
        processingTime: Date.now() - t0,
        metadata: { channelCount: series.length, wordCount: out.length, speakerDistribution: dist },
      });
    } catch (err) {
      const message = errorText(err);
      console.error(`${T} FAILED:`, message);
      return skip(message);
    }
  }

  /**
   * The length of the timeline the stored series cover: the recording's
   * duration from the run (the analysis's `durationSec`, else the chunker's
   * `totalDurationSec`); only without either, the last word's end (else 1).
   */
  estimateDuration(words: readonly WordJson[], metadata?: Record<string, unknown>): number {
    for (const key of ["durationSec", "totalDurationSec"]) {
      const v = metadata?.[key];
      if (isNumber(v) && Number.isFinite(v) && v > 0) return v;
    }
    const last = words.length > 0 ? words[words.length - 1].end : 0;
    return isNumber(last) && last > 0 ? last : 1;
  }

  assignSpeakerForWord(word: WordJson, series: readonly ChannelVolumeSeries[], numBins: number, duration: number): WordJson {
    const mid = (num0(word.start) + num0(word.end)) / 2;
    const bin = Math.max(0, Math.min(numBins - 1, Math.floor((mid / duration) * numBins)));
    const size = Math.max(3, ...series.map((s) => s.ch)) + 1;
    const levels = new Array<number>(size).fill(0);
    for (const s of series) {
      if (Number.isInteger(s.ch) && s.ch >= 0 && s.ch < size) levels[s.ch] = num0(s.rms[bin]);
    }
    const winner = argmaxWithGap(normalizeRelativeRms(levels))?.winner ?? 0;
    return { ...word, speaker: `CHANNEL_${winner}`, channel: winner };
  }
}
