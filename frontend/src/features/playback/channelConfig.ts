// The channel list a transcript keeps (labels, paths, on/off, volume), the channel files it names
// and its stored per-channel peaks, read from the transcript's JSON columns.

export interface ChannelConfigEntry {
  index: number;
  label: string;
  path: string;
  enabled: boolean;
  /** Gain factor 0–2; 1 leaves the channel unchanged. */
  volume: number;
}

export interface ChannelFiles {
  allMixPath?: string;
  channelPaths?: string[];
}

/** Peaks as the views draw them. */
export interface PeakArrays {
  min: Float32Array;
  max: Float32Array;
  duration: number;
}

export type ChannelPeakArrays = Record<number, PeakArrays>;

export interface ChannelVolumeSeries {
  ch: number;
  rms: number[];
}

/** The most bins of any series (at least 1). Read for every playhead change: no list is made. */
export function seriesBinCount(series: readonly ChannelVolumeSeries[]): number {
  let bins = 1;
  for (let i = 0; i < series.length; i++) bins = Math.max(bins, series[i]!.rms.length);
  return bins;
}

export function newChannelEntry(index: number, path: string): ChannelConfigEntry {
  return { index, label: `Channel ${index + 1}`, path, enabled: true, volume: 1 };
}

/** Each entry takes the stored label (unless empty), enabled flag and volume of its index. */
export function restoreChannelConfig(
  list: readonly ChannelConfigEntry[],
  stored: readonly Partial<ChannelConfigEntry>[] | null | undefined,
): ChannelConfigEntry[] {
  if (!stored || stored.length === 0) return [...list];
  return list.map((entry) => {
    const s = stored.find((x) => x && x.index === entry.index);
    if (!s) return entry;
    return {
      ...entry,
      label: typeof s.label === "string" && s.label.trim() !== "" ? s.label : entry.label,
      enabled: typeof s.enabled === "boolean" ? s.enabled : entry.enabled,
      volume: typeof s.volume === "number" ? s.volume : entry.volume,
    };
  });
}

export function sameChannelConfig(a: readonly ChannelConfigEntry[], b: readonly ChannelConfigEntry[]): boolean {
  return (
    a.length === b.length &&
    a.every((x, i) => {
      const y = b[i]!;
      return x.index === y.index && x.path === y.path && x.label === y.label && x.enabled === y.enabled && x.volume === y.volume;
    })
  );
}

/** The page's entries over the own ones, by index, when both lists have the same length. */
export function overlayChannelConfig(
  own: readonly ChannelConfigEntry[],
  page: readonly ChannelConfigEntry[] | null | undefined,
): ChannelConfigEntry[] {
  if (!page || page.length !== own.length) return [...own];
  return own.map((e) => ({ ...e, ...(page.find((p) => p.index === e.index) ?? {}) }));
}

/** Volume as a gain: finite values clamped to 0–2, anything else 1. */
export function channelGain(volume: unknown): number {
  return typeof volume === "number" && Number.isFinite(volume) ? Math.min(2, Math.max(0, volume)) : 1;
}

function parseJson(text: string | null | undefined): unknown {
  if (typeof text !== "string" || text.trim() === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** The channel files by their camelCase keys only; anything unreadable is no channel files. */
export function readChannelFiles(text: string | null | undefined): ChannelFiles {
  const v = parseJson(text);
  if (!v || typeof v !== "object" || Array.isArray(v)) return {};
  const o = v as Record<string, unknown>;
  const out: ChannelFiles = {};
  if (typeof o.allMixPath === "string") out.allMixPath = o.allMixPath;
  if (Array.isArray(o.channelPaths)) out.channelPaths = o.channelPaths.filter((p): p is string => typeof p === "string");
  return out;
}

export function readChannelConfig(text: string | null | undefined): ChannelConfigEntry[] | null {
  const v = parseJson(text);
  if (!Array.isArray(v)) return null;
  return v.filter(
    (e): e is ChannelConfigEntry => !!e && typeof e === "object" && typeof (e as ChannelConfigEntry).index === "number",
  );
}

/** Non-finite values (a damaged decode, a package written with NaN) draw as silence. */
function floats(values: unknown): Float32Array | null {
  if (!Array.isArray(values) && !(values instanceof Float32Array)) return null;
  const out = new Float32Array(values.length);
  for (let i = 0; i < values.length; i++) {
    const n = Number(values[i]);
    out[i] = Number.isFinite(n) ? n : 0;
  }
  return out;
}

/** One peaks record as arrays, or null when it is not one. */
export function toPeakArrays(p: unknown): PeakArrays | null {
  if (!p || typeof p !== "object") return null;
  const o = p as { min?: unknown; max?: unknown; duration?: unknown };
  const min = floats(o.min);
  const max = floats(o.max);
  if (!min || !max) return null;
  const duration = typeof o.duration === "number" && Number.isFinite(o.duration) ? o.duration : 0;
  return { min, max, duration };
}

/** The stored channel peaks (keys are channel indices), as arrays. */
export function readChannelPeaks(source: string | Record<string, unknown> | null | undefined): ChannelPeakArrays {
  const v = typeof source === "string" || source == null ? parseJson(source as string | null) : source;
  const out: ChannelPeakArrays = {};
  if (!v || typeof v !== "object" || Array.isArray(v)) return out;
  for (const [k, p] of Object.entries(v as Record<string, unknown>)) {
    const ch = Number(k);
    const arrays = toPeakArrays(p);
    if (Number.isInteger(ch) && ch >= 0 && arrays) out[ch] = arrays;
  }
  return out;
}

export function readVolumeSeries(text: string | null | undefined): ChannelVolumeSeries[] | null {
  const v = parseJson(text);
  const list = Array.isArray(v) ? v : v && typeof v === "object" && Array.isArray((v as { series?: unknown }).series) ? (v as { series: unknown[] }).series : null;
  if (!list) return null;
  return list.filter(
    (s): s is ChannelVolumeSeries => !!s && typeof s === "object" && typeof (s as ChannelVolumeSeries).ch === "number" && Array.isArray((s as ChannelVolumeSeries).rms),
  );
}

/** The list with one channel's fields replaced (the channel picked by its index, not its place). */
export const patchChannel = <T extends { index: number }>(list: readonly T[], index: number, patch: Partial<T>): T[] =>
  list.map((c) => (c.index === index ? { ...c, ...patch } : c));

/** Every channel switched on, or every channel off. */
export const switchAllChannels = <T extends { enabled: boolean }>(list: readonly T[], enabled: boolean): T[] => list.map((c) => ({ ...c, enabled }));
