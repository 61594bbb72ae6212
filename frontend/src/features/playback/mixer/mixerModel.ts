// The sticky mixer bar's rules without React: whether a recording is multi-channel, the control
// bar's file path, the saved levels at the playhead, the channel layers and volume adjustments.

import { normalizeRelativeRms } from "@qeb/pipeline";
import { isTrmPath, localAudioPath } from "../audioPaths";
import { channelLaneColor } from "../channelColors";
import { channelGain, seriesBinCount, type ChannelConfigEntry, type ChannelFiles, type ChannelPeakArrays, type ChannelVolumeSeries, type PeakArrays } from "../channelConfig";
import type { ChannelPeakLayer } from "../waveform/waveformMath";

export const MIXER_PEAK_BINS = 1500;

export function isMultiChannel(files: ChannelFiles, list: readonly ChannelConfigEntry[] | null | undefined): boolean {
  return (files.channelPaths?.length ?? 0) > 0 || isTrmPath(files.allMixPath) || (list?.length ?? 0) >= 2;
}

/** The first local path among the mix, the first channel file, the imported file and its source. */
export function controlBarFilePath(
  files: ChannelFiles,
  transcript: { fileUrl?: string | null; sourceFilePath?: string | null } | null | undefined,
  appScheme?: string,
): string | null {
  for (const v of [files.allMixPath, files.channelPaths?.[0], transcript?.fileUrl, transcript?.sourceFilePath]) {
    const p = localAudioPath(v, appScheme);
    if (p) return p;
  }
  return null;
}

/** The length the volume series maps to: the hint, else the duration, else the chunks' total. */
export function levelBasis(...lengths: (number | null | undefined)[]): number | null {
  for (const l of lengths) if (typeof l === "number" && l > 0 && Number.isFinite(l)) return l;
  return null;
}

/** The bin of the volume series under the playhead, or null. */
export function seriesBinAt(series: readonly ChannelVolumeSeries[] | null | undefined, playhead: number, basis: number | null): number | null {
  if (!series || series.length === 0 || basis === null || !Number.isFinite(playhead)) return null;
  const bins = seriesBinCount(series);
  return Math.min(bins - 1, Math.max(0, Math.floor((playhead / basis) * bins)));
}

/** Each channel's saved level at a bin, relative to the loudest: max(3, highest channel) + 1 places. */
export function savedLevelsAtBin(series: readonly ChannelVolumeSeries[], bin: number): number[] {
  const places = Math.max(3, ...series.map((s) => s.ch)) + 1;
  const levels = new Array<number>(places).fill(0);
  for (const s of series) {
    if (s.ch < 0 || s.ch >= places) continue;
    const v = s.rms[bin];
    levels[s.ch] = typeof v === "number" && Number.isFinite(v) ? v : 0;
  }
  return normalizeRelativeRms(levels);
}

/** Stored peaks, and the fetched ones for channels without stored bins. */
export function mergePeaks(stored: ChannelPeakArrays, fetched: ChannelPeakArrays): ChannelPeakArrays {
  const out: ChannelPeakArrays = { ...stored };
  for (const [k, p] of Object.entries(fetched)) {
    const ch = Number(k);
    if (!stored[ch] || stored[ch]!.min.length === 0) out[ch] = p;
  }
  return out;
}

/** Layers for the composite. A layer is kept (same object) while its inputs are the same, so the
 *  composite's cached loudest value and peak drawing survive unrelated changes. */
export function buildLayers(
  list: readonly ChannelConfigEntry[],
  merged: ChannelPeakArrays,
  hidden: Record<number, boolean>,
  previous: readonly ChannelPeakLayer[] | null,
): ChannelPeakLayer[] | null {
  const layers: ChannelPeakLayer[] = [];
  for (const e of list) {
    const p: PeakArrays | undefined = merged[e.index];
    if (!p || p.min.length === 0) continue;
    const next: ChannelPeakLayer = {
      min: p.min,
      max: p.max,
      duration: p.duration,
      color: channelLaneColor(e.index),
      enabled: e.enabled,
      label: e.label,
      channelIndex: e.index,
      showOnComposite: !hidden[e.index],
      volume: channelGain(e.volume),
    };
    const old = previous?.find((l) => l.channelIndex === e.index);
    const same =
      old &&
      old.min === next.min &&
      old.max === next.max &&
      old.duration === next.duration &&
      old.enabled === next.enabled &&
      old.label === next.label &&
      old.showOnComposite === next.showOnComposite &&
      old.volume === next.volume &&
      old.color === next.color;
    layers.push(same ? old : next);
  }
  if (layers.length === 0) return null;
  if (previous && previous.length === layers.length && layers.every((l, i) => l === previous[i])) return previous as ChannelPeakLayer[];
  return layers;
}

/** The channel volume changes act on: the first enabled entry, else the first. */
export function selectedChannel(list: readonly ChannelConfigEntry[]): ChannelConfigEntry | null {
  return list.find((e) => e.enabled) ?? list[0] ?? null;
}

const adjusted = (e: ChannelConfigEntry, delta: number): ChannelConfigEntry => ({
  ...e,
  volume: Math.min(2, Math.max(0, (Number.isFinite(e.volume) ? e.volume : 1) + delta)),
});

export function adjustSelectedVolume(list: readonly ChannelConfigEntry[], delta: number): ChannelConfigEntry[] {
  const sel = selectedChannel(list);
  return list.map((e) => (e === sel ? adjusted(e, delta) : e));
}

export function adjustEnabledVolumes(list: readonly ChannelConfigEntry[], delta: number): ChannelConfigEntry[] {
  return list.map((e) => (e.enabled ? adjusted(e, delta) : e));
}
