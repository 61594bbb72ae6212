// Where each channel's waveform came from and what its envelope looks like, for the peaks
// inspector; and the small level functions that pick the loudest channel.

import { argmaxWithGap, normalizeRelativeRms } from "@qeb/pipeline";
import { decodeChannelFor } from "../audioPaths";
import { seriesBinCount, type ChannelConfigEntry, type ChannelVolumeSeries } from "../channelConfig";
import type { ChannelPeakLayer } from "./waveformMath";

export { argmaxWithGap, normalizeRelativeRms };

interface PeaksLike {
  min: ArrayLike<number>;
  max: ArrayLike<number>;
  duration: number;
}

export interface PeakSummary {
  bins: number;
  durationSec: number;
  minOfMinArray: number;
  maxOfMaxArray: number;
  meanHalfEnvelope: number;
  firstBin: { min: number; max: number };
  midBin: { min: number; max: number };
}

export type PeakSource = "precomputed_db" | "client_fetch" | "none";

export interface PeakFetchResult {
  ok: boolean;
  error?: string;
}

export interface PeakDiagnosticsChannel {
  listPosition: number;
  channelIndex: number;
  label: string;
  enabled: boolean;
  volume: number;
  path: string;
  peakSource: PeakSource;
  ipcDecodeChannelIndexUsed: number;
  peakFetch: PeakFetchResult | null;
  peaks: PeakSummary | null;
}

export interface PeakDiagnosticsReport {
  capturedAtIso: string;
  transcriptId: string | null;
  filename: string | null;
  hasMultiChannel: boolean;
  compositeOverlayLayerCount: number | null;
  mixPeaks: PeakSummary | null;
  channelVolumeRms: { seriesCount: number; byChannel: { ch: number; rmsBins: number }[] } | null;
  channels: PeakDiagnosticsChannel[];
  notes: string[];
}

export const FLAT_ENVELOPE_NOTE =
  "Some channels have a near-flat peak envelope while others have energy — worth checking whether silent tracks are muted files, wrong path, or decode index mismatch.";

export function summarizePeaks(p: PeaksLike | null | undefined): PeakSummary | null {
  if (!p || !p.min || !p.max || p.min.length === 0 || p.min.length !== p.max.length) return null;
  const n = p.min.length;
  let lo = Infinity;
  let hi = -Infinity;
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const a = p.min[i]!;
    const b = p.max[i]!;
    if (a < lo) lo = a;
    if (b > hi) hi = b;
    sum += (Math.abs(a) + Math.abs(b)) / 2;
  }
  const mid = Math.floor(n / 2);
  return {
    bins: n,
    durationSec: p.duration,
    minOfMinArray: lo,
    maxOfMaxArray: hi,
    meanHalfEnvelope: sum / n,
    firstBin: { min: p.min[0]!, max: p.max[0]! },
    midBin: { min: p.min[mid]!, max: p.max[mid]! },
  };
}

/** The loudest channel of the saved volume analysis at a time, or null. */
export function activeChannelAtTime(series: readonly ChannelVolumeSeries[] | null | undefined, time: number, duration: number): number | null {
  if (!series || series.length === 0 || !(duration > 0) || !Number.isFinite(time)) return null;
  const levels = levelsAt(series, time, duration);
  return argmaxWithGap(normalizeRelativeRms(levels))?.winner ?? null;
}

/** Each channel's saved level at a time: max(3, highest channel) + 1 places. */
export function levelsAt(series: readonly ChannelVolumeSeries[], time: number, duration: number): number[] {
  const bins = seriesBinCount(series);
  const index = Math.min(bins - 1, Math.max(0, Math.floor((time / duration) * bins)));
  const places = Math.max(3, ...series.map((s) => s.ch)) + 1;
  const levels = new Array<number>(places).fill(0);
  for (const s of series) {
    if (s.ch >= 0 && s.ch < places) {
      const v = s.rms[index];
      levels[s.ch] = typeof v === "number" && Number.isFinite(v) ? v : 0;
    }
  }
  return levels;
}

export interface PeakDiagnosticsInput {
  transcriptId?: string | null;
  filename?: string | null;
  hasMultiChannel: boolean;
  channelConfig: readonly ChannelConfigEntry[];
  precomputedByChannel: Record<number, PeaksLike | undefined>;
  fetchedChannelPeaks: Record<number, PeaksLike | undefined>;
  mergedPeaksByChannel: Record<number, PeaksLike | undefined>;
  peakFetchByChannel: Record<number, PeakFetchResult | undefined>;
  channelPeakLayers: readonly ChannelPeakLayer[] | null | undefined;
  peaksMix?: PeaksLike | null;
  channelVolumeSeries?: readonly ChannelVolumeSeries[] | null;
  now?: () => Date;
}

const hasBins = (p: PeaksLike | undefined) => !!p && !!p.min && p.min.length > 0;

export function buildPeakDiagnostics(input: PeakDiagnosticsInput): PeakDiagnosticsReport {
  const channels = input.channelConfig.map((entry, listPosition): PeakDiagnosticsChannel => {
    const ch = entry.index;
    const path = typeof entry.path === "string" ? entry.path : "";
    const peakSource: PeakSource = hasBins(input.precomputedByChannel[ch])
      ? "precomputed_db"
      : hasBins(input.fetchedChannelPeaks[ch])
        ? "client_fetch"
        : "none";
    return {
      listPosition,
      channelIndex: ch,
      label: entry.label,
      enabled: entry.enabled,
      volume: typeof entry.volume === "number" && Number.isFinite(entry.volume) ? entry.volume : 1,
      path,
      peakSource,
      ipcDecodeChannelIndexUsed: decodeChannelFor(path, ch),
      peakFetch: input.peakFetchByChannel[ch] ?? null,
      peaks: summarizePeaks(input.mergedPeaksByChannel[ch]),
    };
  });

  const counted = channels.filter((c) => c.peakSource !== "none" && c.peaks);
  const flat = counted.some((c) => c.peaks!.meanHalfEnvelope < 1e-6);
  const loud = channels.some((c) => c.peaks && c.peaks.meanHalfEnvelope > 1e-4);

  const series = input.channelVolumeSeries;
  return {
    capturedAtIso: (input.now?.() ?? new Date()).toISOString(),
    transcriptId: input.transcriptId ?? null,
    filename: input.filename ?? null,
    hasMultiChannel: input.hasMultiChannel,
    compositeOverlayLayerCount: input.channelPeakLayers && input.channelPeakLayers.length > 0 ? input.channelPeakLayers.length : null,
    mixPeaks: summarizePeaks(input.peaksMix ?? null),
    channelVolumeRms: series ? { seriesCount: series.length, byChannel: series.map((s) => ({ ch: s.ch, rmsBins: s.rms.length })) } : null,
    channels,
    notes: flat && loud ? [FLAT_ENVELOPE_NOTE] : [],
  };
}
