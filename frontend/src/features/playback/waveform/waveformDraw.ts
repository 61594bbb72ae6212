// The drawing of the waveform canvases: the composite's layers and overlay, the lanes, the overview
// bar, and the marker and playhead they share. Plain functions over a 2-D context, so the
// playback benchmark can time them in the real engine.

import type { TimeSelection } from "../audioSync";
import {
  clamp,
  compositeGain,
  isDrawnLayer,
  layerVolume,
  loudestPeak,
  markerInWindow,
  timeToX,
  visibleBins,
  type ChannelPeakLayer,
  type EnvelopePeaks,
  type TimeWindow,
} from "./waveformMath";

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
  if (win.total > 0 && markerInWindow(o.markerTime, win)) drawMarker(ctx, timeToX(o.markerTime, win, width), height, COMPOSITE_MARKER);
  if (win.total > 0 && Number.isFinite(o.currentTime)) drawPlayhead(ctx, timeToX(o.currentTime, win, width), height, COMPOSITE_PLAYHEAD);
}

/** What the overlay holds: the view it was drawn for and where its playhead is. */
export interface OverlayDrawn {
  view: string;
  x: number | null;
}

// The playhead's ink reaches 4 px either side of its x (the cap); a pixel more for antialiasing.
const PLAYHEAD_HALF_WIDTH = 5;

/**
 * Moves the overlay's playhead: with the same window, size and marker, only the strip the playhead
 * leaves and the one it enters are repainted (a canvas change repaints the area it touches, and a
 * full clear would repaint the whole bar several times a second while playing). Anything else, or
 * a playhead near the marker, redraws the overlay whole. Returns what the overlay now holds.
 */
export function moveCompositePlayhead(ctx: CanvasRenderingContext2D, o: CompositeOverlay, last: OverlayDrawn | null): OverlayDrawn {
  const { width, height, win } = o;
  const view = `${win.total}|${win.start}|${win.length}|${width}|${height}|${o.markerTime ?? ""}`;
  const x = win.total > 0 && Number.isFinite(o.currentTime) ? timeToX(o.currentTime, win, width) : null;
  if (last && last.view === view) {
    if (last.x === x || (last.x !== null && x !== null && Math.abs(last.x - x) < 0.1)) return last;
    const markerX = win.total > 0 && markerInWindow(o.markerTime, win) ? timeToX(o.markerTime, win, width) : null;
    const nearMarker = (px: number | null) => px !== null && markerX !== null && Math.abs(px - markerX) < PLAYHEAD_HALF_WIDTH * 2;
    if (!nearMarker(last.x) && !nearMarker(x)) {
      if (last.x !== null) ctx.clearRect(last.x - PLAYHEAD_HALF_WIDTH, 0, PLAYHEAD_HALF_WIDTH * 2, height);
      ctx.globalAlpha = 1;
      if (x !== null) drawPlayhead(ctx, x, height, COMPOSITE_PLAYHEAD);
      return { view, x };
    }
  }
  drawCompositeOverlay(ctx, o);
  return { view, x };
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

export interface MarkerStyle {
  dash: [number, number];
  lineWidth: number;
  /** The foot at the bottom: width and height. */
  foot: [number, number];
}

export const COMPOSITE_MARKER: MarkerStyle = { dash: [5, 4], lineWidth: 2, foot: [8, 3] };
export const BAR_MARKER: MarkerStyle = { dash: [4, 3], lineWidth: 1.75, foot: [6, 2] };

/** The marked time: a dashed violet line with a foot. */
export function drawMarker(ctx: CanvasRenderingContext2D, x: number, height: number, style: MarkerStyle): void {
  ctx.save();
  ctx.setLineDash(style.dash);
  ctx.lineWidth = style.lineWidth;
  ctx.strokeStyle = "rgba(167,139,250,0.85)";
  ctx.beginPath();
  ctx.moveTo(x, 0);
  ctx.lineTo(x, height);
  ctx.stroke();
  ctx.restore();
  const [w, h] = style.foot;
  ctx.fillStyle = "#c4b5fd";
  ctx.fillRect(x - w / 2, height - h, w, h);
}

export interface PlayheadColours {
  glow: string;
  line: string;
}

export const COMPOSITE_PLAYHEAD: PlayheadColours = { glow: "rgba(251,113,133,0.35)", line: "#f43f5e" };
export const BAR_PLAYHEAD: PlayheadColours = { glow: "rgba(248,113,113,0.35)", line: "#ef4444" };

/** The playhead: a soft glow, the line, and a cap at the top. */
export function drawPlayhead(ctx: CanvasRenderingContext2D, x: number, height: number, colours: PlayheadColours): void {
  ctx.fillStyle = colours.glow;
  ctx.fillRect(x - 3, 0, 6, height);
  ctx.fillStyle = colours.line;
  ctx.fillRect(x - 1.25, 0, 2.5, height);
  ctx.fillStyle = "#fda4af";
  ctx.fillRect(x - 4, 0, 8, 2);
}

export interface BarDrawing {
  peaks: EnvelopePeaks | null;
  win: TimeWindow;
  /** The canvas size in device pixels. */
  width: number;
  height: number;
  bgColor: string;
  waveColor: string;
  segments: readonly { start: number; end: number; color?: string }[] | undefined;
  words: readonly { start: number }[] | undefined;
  selection: TimeSelection | null | undefined;
  markerTime: number | null | undefined;
  currentTime: number;
}

/** The overview bar, whole: background, segments, selection, envelope, word ticks, marker, playhead. */
export function drawBar(ctx: CanvasRenderingContext2D, o: BarDrawing): void {
  const { win, width: W, height: H, peaks } = o;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, W, H);
  ctx.globalAlpha = 1;
  ctx.fillStyle = o.bgColor;
  ctx.fillRect(0, 0, W, H);
  const known = win.total > 0;
  const span = (a: number, b: number, colour: string) => {
    const x0 = clamp(Math.floor(timeToX(a, win, W)), 0, W);
    const x1 = clamp(Math.floor(timeToX(b, win, W)), 0, W);
    ctx.fillStyle = colour;
    ctx.fillRect(x0, 0, Math.max(2, x1 - x0), H);
  };
  if (known) {
    for (const seg of o.segments ?? []) {
      if (seg.end < win.start || seg.start > win.end) continue;
      span(seg.start, seg.end, seg.color ? `${seg.color}33` : "#10b98133");
    }
    const sel = o.selection;
    if (sel && sel.end > sel.start) span(sel.start, sel.end, "#3b82f633");
  }
  if (peaks) {
    const mid = Math.floor(H / 2);
    const y = (v: number) => Math.floor(mid + v * (mid - 2));
    const D = Math.max(0.001, peaks.duration || win.total || 0.001);
    const { i0, i1 } = visibleBins(peaks.min.length, { ...win, total: D });
    ctx.strokeStyle = o.waveColor;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let i = i0; i < i1; i++) {
      const x = Math.floor(((i - i0) / Math.max(1, i1 - i0)) * W);
      ctx.moveTo(x + 0.5, y(peaks.min[i] || 0));
      ctx.lineTo(x + 0.5, y(peaks.max[i] || 0));
    }
    ctx.stroke();
  }
  if (!known) return;
  ctx.strokeStyle = "#fbbf24aa";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const w of o.words ?? []) {
    if (w.start < win.start || w.start > win.end) continue;
    const x = timeToX(w.start, win, W) + 0.5;
    ctx.moveTo(x, 0);
    ctx.lineTo(x, H * 0.3);
  }
  ctx.stroke();
  if (markerInWindow(o.markerTime, win)) drawMarker(ctx, timeToX(o.markerTime, win, W), H, BAR_MARKER);
  drawPlayhead(ctx, clamp(timeToX(o.currentTime, win, W), 0, W), H, BAR_PLAYHEAD);
}
