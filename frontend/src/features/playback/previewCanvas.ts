// The preview window's two small canvases: the level trace of the last moments and the mini
// waveform of the range with its playhead.

import { byteRms } from "./elementMeter";
import type { PreviewMeter } from "./previewPlayback";
import type { EnvelopePeaks } from "./waveform/waveformMath";

export const PREVIEW_HISTORY = 80;

function sizeCanvas(canvas: HTMLCanvasElement): { ctx: CanvasRenderingContext2D; w: number; h: number } | null {
  const ratio = window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
  const box = canvas.getBoundingClientRect();
  const w = box.width;
  const h = box.height;
  if (canvas.width !== Math.floor(w * ratio) || canvas.height !== Math.floor(h * ratio)) {
    canvas.width = Math.floor(w * ratio);
    canvas.height = Math.floor(h * ratio);
  }
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, w, h };
}

export function drawTrace(canvas: HTMLCanvasElement | null, meter: PreviewMeter | null, history: number[]) {
  let level = 0;
  if (meter) {
    meter.analyser.getByteTimeDomainData(meter.buf);
    level = byteRms(meter.buf);
  }
  history.push(level);
  if (history.length > PREVIEW_HISTORY) history.splice(0, history.length - PREVIEW_HISTORY);
  if (!canvas) return;
  canvas.dataset.meter = meter ? "on" : "off";
  canvas.dataset.level = level.toFixed(4);
  const sized = sizeCanvas(canvas);
  if (!sized) return;
  const { ctx, w, h } = sized;
  ctx.clearRect(0, 0, w, h);
  const base = h * 0.55;
  ctx.lineWidth = 1;
  ctx.strokeStyle = "rgba(148, 163, 184, 0.35)";
  ctx.beginPath();
  ctx.moveTo(0, base);
  ctx.lineTo(w, base);
  ctx.stroke();
  if (history.length < 2) return;
  ctx.lineWidth = 1.25;
  ctx.strokeStyle = "rgba(52, 211, 153, 0.85)";
  ctx.beginPath();
  history.forEach((l, i) => {
    const x = (i / (history.length - 1)) * (w - 4) + 2;
    const y = base - Math.min(1, l * 4.2) * 0.42 * h;
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  });
  ctx.stroke();
}

export function drawMini(
  canvas: HTMLCanvasElement | null,
  peaks: EnvelopePeaks | null | undefined,
  s: number,
  e: number,
  elapsed: number,
) {
  if (!canvas || !peaks) return;
  const sized = sizeCanvas(canvas);
  if (!sized) return;
  const { ctx, w, h } = sized;
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = "rgba(15, 23, 42, 0.95)";
  ctx.fillRect(0, 0, w, h);
  const D = peaks.duration;
  const m = peaks.min.length;
  if (!(D > 0) || m < 2) return;
  const a = Math.min(D, Math.max(0, s));
  const b = Math.max(a + 0.02, Math.min(e, D));
  const i0 = Math.max(0, Math.floor((a / D) * (m - 1)));
  const i1 = Math.min(m - 1, Math.ceil((b / D) * (m - 1)));
  const c = 0.52 * h;
  const k = 0.38 * h;
  ctx.strokeStyle = "rgba(148, 163, 184, 0.55)";
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let i = i0; i <= i1; i++) {
    const x = ((i - i0) / Math.max(1, i1 - i0)) * w;
    ctx.moveTo(x, c - (Number(peaks.max[i]) || 0) * k);
    ctx.lineTo(x, c - (Number(peaks.min[i]) || 0) * k);
  }
  ctx.stroke();
  const px = ((Math.min(b, Math.max(a, s + elapsed)) - a) / (b - a)) * w;
  ctx.fillStyle = "rgba(52, 211, 153, 0.95)";
  ctx.fillRect(px - 0.75, 0, 1.5, h);
}
