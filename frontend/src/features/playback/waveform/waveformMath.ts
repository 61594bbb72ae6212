// Time ↔ pixel maps, window clamps, wheel steps and loudness of the waveform views, kept apart
// from the components so they can be table-tested on their own (the drawing is in waveformDraw).

export const MIN_ZOOM_WINDOW_SEC = 2;
export const PEAK_FLOOR = 1e-8;
export const FILL_SHARE = 0.97;
export const GAIN_CAP = 72;
export const ZOOM_STEP = 1.12;
export const PAN_PER_DELTA = 1 / 220;
export const COMPOSITE_SELECTION_MIN_SEC = 0.1;
export const ARROW_STEP_SEC = 5;
export const DEFAULT_DISPLAY_BOOST = 2.6;

export interface ChannelPeakLayer {
  min: Float32Array;
  max: Float32Array;
  duration: number;
  color: string;
  enabled: boolean;
  label: string;
  channelIndex: number;
  /** false hides the layer from the drawing; its legend dot stays, dimmed. */
  showOnComposite?: boolean;
  volume?: number;
}

export interface TimeWindow {
  /** Length of the whole timeline. */
  total: number;
  start: number;
  length: number;
  end: number;
}

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A min/max envelope of a whole recording. */
export interface EnvelopePeaks {
  min: ArrayLike<number>;
  max: ArrayLike<number>;
  duration: number;
}

/** A layer's gain: finite volumes clamped to 0–2, otherwise 1. */
export function layerVolume(layer: Pick<ChannelPeakLayer, "volume">): number {
  const v = layer.volume;
  return typeof v === "number" && Number.isFinite(v) ? clamp(v, 0, 2) : 1;
}

export const isDrawnLayer = (l: ChannelPeakLayer) => l.enabled && l.showOnComposite !== false && l.min.length > 0;

/** The composite's timeline: its own duration, else the first layer's, else 1. */
export function compositeWindow(
  duration: number,
  layers: readonly ChannelPeakLayer[],
  windowStartSec?: number,
  windowDurationSec?: number,
): TimeWindow {
  const first = layers[0]?.duration ?? 0;
  const total = duration > 0 ? duration : first > 0 ? first : 1;
  const wanted = typeof windowDurationSec === "number" && Number.isFinite(windowDurationSec) ? windowDurationSec : total;
  const length = Math.max(0.01, Math.min(wanted, total));
  const startWanted = typeof windowStartSec === "number" && Number.isFinite(windowStartSec) ? windowStartSec : 0;
  const start = clamp(startWanted, 0, Math.max(0, total - length));
  return { total, start, length, end: start + length };
}

/** The overview bar's timeline: the peaks' length, else the hint (0 when neither is known); the
 *  window within it, its start not held back from the end. */
export function barWindow(peaksDuration: number | undefined, durationHint: number | undefined, windowStartSec?: number, windowDurationSec?: number): TimeWindow {
  const total = peaksDuration && peaksDuration > 0 ? peaksDuration : durationHint && durationHint > 0 ? durationHint : 0;
  const start = typeof windowStartSec === "number" && Number.isFinite(windowStartSec) ? Math.max(0, windowStartSec) : 0;
  const length = total === 0 ? 0 : Math.max(0.01, Math.min(typeof windowDurationSec === "number" ? windowDurationSec : total, total));
  return { total, start, length, end: start + length };
}

/** The wheel's clamp of a window to the timeline, never narrower than the zoom floor. */
export function clampWheelWindow(start: number, length: number, total: number): { start: number; length: number } {
  const l = Math.max(MIN_ZOOM_WINDOW_SEC, Math.min(length, total));
  return { start: clamp(start, 0, Math.max(0, total - l)), length: l };
}

/** Zoom around the pointer (fraction 0–1 of the width) by one wheel step. */
export function zoomAround(
  win: TimeWindow,
  pointerFraction: number,
  deltaY: number,
): { start: number; length: number } {
  const at = win.start + clamp(pointerFraction, 0, 1) * win.length;
  const factor = deltaY < 0 ? 1 / ZOOM_STEP : ZOOM_STEP;
  const sized = clampWheelWindow(win.start, win.length * factor, win.total);
  return clampWheelWindow(at - clamp(pointerFraction, 0, 1) * sized.length, sized.length, win.total);
}

export function panBy(win: TimeWindow, deltaY: number): { start: number; length: number } {
  return clampWheelWindow(win.start + deltaY * PAN_PER_DELTA * win.length, win.length, win.total);
}

export const timeToX = (t: number, win: Pick<TimeWindow, "start" | "length">, width: number) =>
  ((t - win.start) / Math.max(0.001, win.length)) * width;

/** The overview bar's time under x: a zero-width bar gives the window's start. */
export const barXToTime = (x: number, win: Pick<TimeWindow, "start" | "length">, pixels: number) =>
  win.start + clamp(x / Math.max(1, pixels), 0, 1) * win.length;

/** Whether a marker time is set and falls in the window (a millisecond of slack at either end). */
export const markerInWindow = (m: number | null | undefined, win: Pick<TimeWindow, "start" | "end">): m is number =>
  typeof m === "number" && Number.isFinite(m) && m >= win.start - 0.001 && m <= win.end + 0.001;

/** The time under a pointer at x on an element of `width`; a zero-width element gives 0. */
export function xToTime(x: number, win: Pick<TimeWindow, "start" | "length">, width: number): number {
  if (!(width > 0)) return 0;
  return win.start + clamp(x / width, 0, 1) * Math.max(0.001, win.length);
}

/** The bins of an n-bin layer that fall in the window. */
export function visibleBins(n: number, win: TimeWindow): { i0: number; i1: number } {
  const bins = Math.max(1, n);
  const a = clamp(win.start / win.total, 0, 1);
  const b = Math.max(a, Math.min(1, win.end / win.total));
  const i0 = Math.max(0, Math.floor(a * bins));
  const i1 = Math.min(bins, Math.max(i0 + 1, Math.ceil(b * bins)));
  return { i0, i1 };
}

/** The loudest scaled value over the drawn layers' visible bins, never below the floor. */
export function loudestPeak(layers: readonly ChannelPeakLayer[], win: TimeWindow): number {
  let peak = PEAK_FLOOR;
  for (const layer of layers) {
    if (!isDrawnLayer(layer)) continue;
    const vol = layerVolume(layer);
    const { i0, i1 } = visibleBins(layer.min.length, win);
    const { min, max } = layer;
    for (let i = i0; i < i1; i++) {
      const v = Math.max(Math.abs(min[i] ?? 0), Math.abs(max[i] ?? 0)) * vol;
      if (v > peak) peak = v;
    }
  }
  return peak;
}

export function compositeGain(peak: number, height: number, boost: number): number {
  const b = Number.isFinite(boost) && boost > 0 ? boost : 1;
  return Math.min(GAIN_CAP, ((height / 2) * FILL_SHARE) / peak) * b;
}
