// Which recorder channel is loudest at a time, from the stored volume analysis.
import { argmaxWithGap, normalizeRelativeRms } from "@qeb/pipeline";

export interface ChannelVolumeSeries {
  ch: number;
  rms: number[];
}

export function activeChannelAtTime(series: readonly ChannelVolumeSeries[] | null | undefined, time: number, duration: number): number | null {
  if (!series || series.length === 0 || !(duration > 0) || !Number.isFinite(time)) return null;
  const bins = Math.max(1, ...series.map((s) => (Array.isArray(s.rms) ? s.rms.length : 0)));
  const index = Math.min(bins - 1, Math.max(0, Math.floor((time / duration) * bins)));
  const size = Math.max(3, ...series.map((s) => s.ch)) + 1;
  const levels = new Array<number>(size).fill(0);
  for (const s of series) if (s.ch >= 0 && s.ch < size) levels[s.ch] = Number(s.rms?.[index] ?? 0) || 0;
  return argmaxWithGap(normalizeRelativeRms(levels))?.winner ?? null;
}
