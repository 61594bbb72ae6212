// Time ↔ pixel maps, window clamps and the drawing of the waveform canvases, kept apart from the
// components so they can be table-tested and timed on their own.

import type { TimeSelection } from "../audioSync";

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

/** The composite's wheel clamp. */
export function clampCompositeWindow(start: number, length: number, total: number): { start: number; length: number } {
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
  const sized = clampCompositeWindow(win.start, win.length * factor, win.total);
  return clampCompositeWindow(at - clamp(pointerFraction, 0, 1) * sized.length, sized.length, win.total);
}

export function panBy(win: TimeWindow, deltaY: number): { start: number; length: number } {
  return clampCompositeWindow(win.start + deltaY * PAN_PER_DELTA * win.length, win.length, win.total);
}

export const timeToX = (t: number, win: Pick<TimeWindow, "start" | "length">, width: number) =>
  ((t - win.start) / Math.max(0.001, win.length)) * width;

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

/** Sizes a canvas to its CSS box at the device pixel ratio; returns a context in CSS pixels. */
export function prepareCanvas(canvas: HTMLCanvasElement, width: number, height: number): CanvasRenderingContext2D | null {
  const ratio = typeof window !== "undefined" && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  const w = Math.floor(width * ratio);
  const h = Math.floor(height * ratio);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return ctx;
}

export interface CompositeBase {
  layers: readonly ChannelPeakLayer[];
  win: TimeWindow;
  width: number;
  height: number;
  bgColor: string;
  boost: number;
  selection: TimeSelection | null;
  /** The loudest value, when the caller has it cached for these layers and this window. */
  peak?: number;
}

/** Background, selection and the channel layers: everything that does not move with the playhead. */
export function drawCompositeBase(ctx: CanvasRenderingContext2D, o: CompositeBase): void {
  const { width, height, win } = o;
  ctx.globalAlpha = 1;
  ctx.fillStyle = o.bgColor;
  ctx.fillRect(0, 0, width, height);
  const mid = height / 2;
  const peak = o.peak ?? loudestPeak(o.layers, win);
  const gain = compositeGain(peak, height, o.boost);

  const sel = o.selection;
  if (sel && sel.end > sel.start && win.total > 0) {
    const x0 = timeToX(sel.start, win, width);
    const x1 = timeToX(sel.end, win, width);
    ctx.fillStyle = "rgba(59,130,246,0.15)";
    ctx.fillRect(x0, 0, x1 - x0, height);
    ctx.fillStyle = "rgba(59,130,246,0.5)";
    ctx.fillRect(x0, 0, 1, height);
    ctx.fillRect(x1, 0, 1, height);
  }

  const columns = pixelColumns(width);
  for (const layer of o.layers) {
    if (!isDrawnLayer(layer)) continue;
    const vol = layerVolume(layer);
    const { i0, i1 } = visibleBins(layer.min.length, win);
    ctx.globalAlpha = 0.32 + 0.53 * Math.min(1, Math.max(0.12, vol));
    ctx.fillStyle = layer.color;
    fillEnvelope(ctx, layer.min, layer.max, i0, i1, width, mid, vol * gain, columns);
  }
  ctx.globalAlpha = 1;
}

/** Device pixels across a width: more bins than this cannot be told apart on screen. */
function pixelColumns(width: number): number {
  const ratio = typeof window !== "undefined" && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  return Math.max(1, Math.ceil(width * ratio));
}

/**
 * Bars from mid − |max|·k to mid + |min|·k for bins i0…i1, in one path and one fill. With more
 * bins than device pixels, the bins of each pixel column are folded into one bar (the loudest
 * values of the column), which is what the screen would show anyway; a 3-hour recording's peaks
 * then cost a few thousand rectangles instead of tens of thousands of fills.
 */
function fillEnvelope(
  ctx: CanvasRenderingContext2D,
  min: ArrayLike<number>,
  max: ArrayLike<number>,
  i0: number,
  i1: number,
  width: number,
  mid: number,
  k: number,
  columns: number,
): void {
  const n = i1 - i0;
  if (n <= 0) return;
  ctx.beginPath();
  if (n <= columns) {
    const bw = width / Math.max(1, n);
    const barW = Math.max(0.5, bw - 0.5);
    for (let i = i0; i < i1; i++) {
      // A non-finite value (a damaged decode) draws as silence.
      const top = Math.abs(max[i]!) * k || 0;
      const bottom = Math.abs(min[i]!) * k || 0;
      ctx.rect((i - i0) * bw, mid - top, barW, top + bottom);
    }
  } else {
    const cw = width / columns;
    for (let c = 0; c < columns; c++) {
      const a = i0 + Math.floor((c * n) / columns);
      const b = Math.max(a + 1, i0 + Math.floor(((c + 1) * n) / columns));
      let hi = 0;
      let lo = 0;
      for (let i = a; i < b; i++) {
        const up = Math.abs(max[i]!);
        const down = Math.abs(min[i]!);
        if (up > hi) hi = up;
        if (down > lo) lo = down;
      }
      const top = hi * k;
      const bottom = lo * k;
      ctx.rect(c * cw, mid - top, Math.max(0.5, cw), top + bottom);
    }
  }
  ctx.fill();
}

export interface CompositeOverlay {
  win: TimeWindow;
  width: number;
  height: number;
  currentTime: number;
  markerTime: number | null | undefined;
}

/** Marker and playhead: the only layer repainted while playing. */
export function drawCompositeOverlay(ctx: CanvasRenderingContext2D, o: CompositeOverlay): void {
  const { width, height, win } = o;
  ctx.clearRect(0, 0, width, height);
  ctx.globalAlpha = 1;
  const m = o.markerTime;
  if (typeof m === "number" && Number.isFinite(m) && m >= win.start - 0.001 && m <= win.end + 0.001 && win.total > 0) {
    const x = timeToX(m, win, width);
    ctx.save();
    ctx.setLineDash([5, 4]);
    ctx.lineWidth = 2;
    ctx.strokeStyle = "rgba(167,139,250,0.85)";
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, height);
    ctx.stroke();
    ctx.restore();
    ctx.fillStyle = "#c4b5fd";
    ctx.fillRect(x - 4, height - 3, 8, 3);
  }
  if (win.total > 0 && Number.isFinite(o.currentTime)) {
    const x = timeToX(o.currentTime, win, width);
    ctx.fillStyle = "rgba(251,113,133,0.35)";
    ctx.fillRect(x - 3, 0, 6, height);
    ctx.fillStyle = "#f43f5e";
    ctx.fillRect(x - 1.25, 0, 2.5, height);
    ctx.fillStyle = "#fda4af";
    ctx.fillRect(x - 4, 0, 8, 2);
  }
}

export interface LanePeaks {
  min: Float32Array;
  max: Float32Array;
  duration: number;
}

/** One channel in its own row, unscaled beyond the half height. */
export function drawLane(
  ctx: CanvasRenderingContext2D,
  peaks: LanePeaks,
  o: { width: number; height: number; color: string | undefined; enabled: boolean },
): void {
  const { width, height } = o;
  ctx.globalAlpha = 1;
  ctx.fillStyle = "#111827";
  ctx.fillRect(0, 0, width, height);
  const mid = height / 2;
  ctx.fillStyle = o.enabled ? (o.color || "#4b5563") : "#374151";
  ctx.globalAlpha = o.enabled ? 1 : 0.5;
  fillEnvelope(ctx, peaks.min, peaks.max, 0, peaks.min.length, width, mid, mid, pixelColumns(width));
  ctx.globalAlpha = 1;
}

export function drawLanePlayhead(ctx: CanvasRenderingContext2D, o: { width: number; height: number; time: number; length: number }): void {
  ctx.clearRect(0, 0, o.width, o.height);
  if (!(o.length > 0) || !Number.isFinite(o.time) || o.time < 0 || o.time > o.length) return;
  ctx.globalAlpha = 1;
  ctx.fillStyle = "#ef4444";
  ctx.fillRect((o.time / o.length) * o.width - 1, 0, 2, o.height);
}
