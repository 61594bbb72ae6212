// A small floating window that plays one time range on its own audio element, with a play button,
// a scrub bar, the elapsed and total time, a mini waveform of the range and a live level trace.
// It keeps its own playback state (time 0 is the range's start), so the page's playhead never
// moves.

import { useEffect, useMemo, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { createPortal } from "react-dom";
import { Pause, Play, X } from "lucide-react";
import { AudioSyncProvider, useAudioSyncActions, useAudioSyncSelector } from "./audioSync";
import { closeMediaGraph, mediaElementGraph } from "./mediaGraph";
import { useMediaPlatform } from "./mediaPlatform";

export const PREVIEW_MIN_SEC = 0.05;
export const PREVIEW_WIDTH = 320;
export const PREVIEW_HISTORY = 80;
const END_GUARD_SEC = 0.02;

export interface RangePreviewPlayerProps {
  src: string;
  range: { start: number; end: number };
  anchor?: { left: number; top: number } | null;
  onClose: () => void;
  mixPeaks?: { min: ArrayLike<number>; max: ArrayLike<number>; duration: number } | null;
}

export interface NormalizedRange {
  start: number;
  end: number;
  length: number;
}

export function normalizeRange(range: { start: number; end: number }): NormalizedRange {
  const start = Number.isFinite(range.start) ? range.start : 0;
  const end = Number.isFinite(range.end) ? range.end : start;
  const s = Math.max(0, Math.min(start, end));
  const e = Math.max(s + PREVIEW_MIN_SEC, Math.max(start, end));
  return { start: s, end: e, length: e - s };
}

/** m:ss.cc, each part truncated. */
export function formatPreviewTime(sec: number): string {
  const t = Math.max(0, Number.isFinite(sec) ? sec : 0);
  const cs = Math.floor(t * 100 + 1e-6);
  const m = Math.floor(cs / 6000);
  const s = Math.floor((cs % 6000) / 100);
  return `${m}:${String(s).padStart(2, "0")}.${String(cs % 100).padStart(2, "0")}`;
}

/** Where the window goes: by the anchor, kept 8 px inside the viewport; else the bottom right. */
export function previewPlacement(
  anchor: { left: number; top: number } | null | undefined,
  viewport: { width: number; height: number },
): { left: number; top: number } | { right: number; bottom: number } {
  if (!anchor) return { right: 16, bottom: 16 };
  const left = Math.max(8, Math.min(anchor.left, viewport.width - PREVIEW_WIDTH - 8));
  const top = Math.max(8, Math.min(anchor.top + 6, viewport.height - 248));
  return { left, top };
}

export function RangePreviewPlayer(props: RangePreviewPlayerProps) {
  return createPortal(
    <AudioSyncProvider>
      <PreviewWindow {...props} />
    </AudioSyncProvider>,
    document.body,
  );
}

interface Meter {
  analyser: AnalyserNode;
  buf: Uint8Array<ArrayBuffer>;
  close(): void;
}

function hasCaptureStream(el: HTMLAudioElement): boolean {
  const c = el as HTMLAudioElement & { captureStream?: unknown; mozCaptureStream?: unknown };
  return typeof c.captureStream === "function" || typeof c.mozCaptureStream === "function";
}

/** A level meter on the element: its captured stream where the engine has one; otherwise the
 *  element (its own, never shared) routed through an analyser. */
function attachMeter(el: HTMLAudioElement, createContext: () => AudioContext): Meter | null {
  const capture = (el as HTMLAudioElement & { captureStream?: () => MediaStream; mozCaptureStream?: () => MediaStream });
  const take = capture.captureStream ?? capture.mozCaptureStream;
  if (typeof take === "function") {
    let ctx: AudioContext | null = null;
    try {
      const stream = take.call(el);
      if (stream.getAudioTracks().length === 0) return null;
      ctx = createContext();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 256;
      analyser.smoothingTimeConstant = 0.72;
      ctx.createMediaStreamSource(stream).connect(analyser);
      void ctx.resume().catch(() => {});
      const c = ctx;
      return { analyser, buf: new Uint8Array(analyser.frequencyBinCount), close: () => void c.close().catch(() => {}) };
    } catch {
      void ctx?.close().catch(() => {});
      return null;
    }
  }
  try {
    const graph = mediaElementGraph(el, createContext);
    const m = graph.attachMeter(256, 0.72);
    // Playback began before the graph existed: wake its context now.
    void graph.resume().catch(() => {});
    return { analyser: m.analyser, buf: new Uint8Array(m.analyser.frequencyBinCount), close: () => m.detach() };
  } catch {
    return null;
  }
}

function PreviewWindow({ src, range, anchor, onClose, mixPeaks }: RangePreviewPlayerProps) {
  const platform = useMediaPlatform();
  const { setTimeExternal, registerDuration, setPlaying } = useAudioSyncActions();
  const elapsed = useAudioSyncSelector((v) => v.currentTime);
  const duration = useAudioSyncSelector((v) => v.duration);
  const playing = useAudioSyncSelector((v) => v.isPlaying);
  const { start: s, end: e, length } = normalizeRange(range);
  const elRef = useRef<HTMLAudioElement | null>(null);
  const traceRef = useRef<HTMLCanvasElement>(null);
  const miniRef = useRef<HTMLCanvasElement>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const scrubbing = useRef(false);
  const history = useRef<number[]>([]);

  useEffect(() => {
    const el = platform.createAudio();
    el.preload = "metadata";
    el.setAttribute?.("aria-label", "Selection preview");
    elRef.current = el;
    history.current = [];
    let live = true;
    let frame = 0;
    let meter: Meter | null = null;
    let meterTried = false;
    const detach: (() => void)[] = [];
    const on = (type: string, fn: () => void) => {
      el.addEventListener(type, fn);
      detach.push(() => el.removeEventListener(type, fn));
    };
    const nextFrame = () => new Promise<void>((r) => platform.requestFrame(() => r()));
    const tryMeter = () => {
      if (meterTried || !live) return;
      meterTried = true;
      meter = attachMeter(el, platform.createAudioContext);
    };
    const finish = () => {
      el.pause();
      el.currentTime = s;
      setTimeExternal(0, "preview-end");
      setPlaying(false, "preview-end");
    };

    el.pause();
    el.src = src;
    void (async () => {
      if (el.readyState < 2) {
        const loaded = await new Promise<boolean>((resolve) => {
          const ok = () => resolve(true);
          el.addEventListener("loadeddata", ok, { once: true });
          el.addEventListener("canplay", ok, { once: true });
          el.addEventListener("error", () => resolve(false), { once: true });
        });
        if (!loaded) {
          if (live) console.warn("[qeb:fe] range preview:", "audio load failed");
          return;
        }
      }
      if (!live) return;
      el.currentTime = s;
      registerDuration(length);
      setTimeExternal(0, "preview-init");
      await nextFrame();
      await nextFrame();
      if (!live) return;
      on("timeupdate", () => {
        if (el.currentTime >= e - END_GUARD_SEC) finish();
        else setTimeExternal(Math.min(Math.max(0, el.currentTime - s), length), "preview");
      });
      on("play", () => setPlaying(true, "preview"));
      on("pause", () => setPlaying(false, "preview"));
      on("playing", tryMeter);

      const loop = () => {
        if (!live) return;
        frame = platform.requestFrame(loop);
        // Time updates come a few times a second; the frame loop moves the shown time smoothly
        // and stops the range on time.
        if (!el.paused) {
          if (el.currentTime >= e - END_GUARD_SEC) finish();
          else setTimeExternal(Math.min(Math.max(0, el.currentTime - s), length), "preview");
        }
        drawTrace(traceRef.current, meter, history.current);
      };
      frame = platform.requestFrame(loop);
      el.volume = 1;
      el.muted = false;
      // Without a capture stream the meter routes the element itself: done before it starts, so
      // the graph's context is woken by the start.
      if (!hasCaptureStream(el)) tryMeter();
      el.play().catch(() => {});
      platform.requestFrame(tryMeter);
    })();

    return () => {
      live = false;
      platform.cancelFrame(frame);
      detach.forEach((d) => d());
      (meter as Meter | null)?.close();
      el.pause();
      el.removeAttribute("src");
      try {
        el.load();
      } catch {
        // nothing left to reset
      }
      closeMediaGraph(el);
      history.current = [];
      elRef.current = null;
    };
  }, [src, s, e, length, platform, registerDuration, setPlaying, setTimeExternal]);

  const shownLength = duration > 0 ? duration : length;
  const progress = shownLength > 0 ? Math.min(1, Math.max(0, elapsed / shownLength)) : 0;

  useEffect(() => drawMini(miniRef.current, mixPeaks, s, e, elapsed), [mixPeaks, s, e, elapsed]);

  const seekAt = (clientX: number) => {
    const bar = barRef.current;
    const el = elRef.current;
    if (!bar || !el) return;
    const rect = bar.getBoundingClientRect();
    const f = rect.width > 0 ? Math.min(1, Math.max(0, (clientX - rect.left) / rect.width)) : 0;
    el.currentTime = s + f * length;
    setTimeExternal(f * length, "preview-scrub");
  };
  const onBarDown = (ev: ReactPointerEvent<HTMLDivElement>) => {
    scrubbing.current = true;
    ev.currentTarget.setPointerCapture?.(ev.pointerId);
    seekAt(ev.clientX);
  };
  const endScrub = () => {
    scrubbing.current = false;
  };
  const toggle = () => {
    const el = elRef.current;
    if (!el) return;
    if (el.paused) el.play().catch(() => {});
    else el.pause();
  };

  const place = previewPlacement(anchor, { width: window.innerWidth, height: window.innerHeight });
  return (
    <div
      role="dialog"
      aria-label="Selection audio preview"
      className="fixed rounded-lg border border-slate-700 bg-slate-900/95 p-3 text-slate-100 shadow-2xl"
      style={{ ...place, width: PREVIEW_WIDTH, zIndex: 10050 }}
      onPointerMove={(ev) => scrubbing.current && seekAt(ev.clientX)}
      onPointerUp={endScrub}
      onPointerCancel={endScrub}
      data-range-preview
    >
      <div className="flex items-start justify-between gap-2">
        <div>
          <div className="text-sm font-semibold">Selection preview</div>
          <div className="text-xs text-slate-400">
            Mix · {formatPreviewTime(s)} – {formatPreviewTime(e)}
          </div>
        </div>
        <button type="button" aria-label="Close preview" className="rounded p-1 hover:bg-slate-800" onClick={onClose}>
          <X className="h-4 w-4" />
        </button>
      </div>
      {mixPeaks && (
        <canvas ref={miniRef} aria-label="Waveform for selection" className="mt-2 block w-full rounded" style={{ height: 56 }} />
      )}
      <div className="mt-2 flex items-center gap-2">
        <button
          type="button"
          aria-label={playing ? "Pause preview" : "Play preview"}
          className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-emerald-600 hover:bg-emerald-500"
          onClick={toggle}
        >
          {playing ? <Pause className="h-4 w-4" /> : <Play className="h-4 w-4" />}
        </button>
        <div className="min-w-0 flex-1">
          <div
            ref={barRef}
            role="slider"
            aria-label="Preview position"
            aria-valuemin={0}
            aria-valuemax={1000}
            aria-valuenow={Math.round(progress * 1000)}
            tabIndex={0}
            className="relative h-2 cursor-pointer rounded bg-slate-700"
            onPointerDown={onBarDown}
          >
            <div className="absolute inset-y-0 left-0 rounded bg-emerald-400" style={{ width: `${progress * 100}%` }} />
          </div>
          <div className="mt-1 flex justify-between font-mono text-[11px] text-slate-300">
            <span data-preview-elapsed>{formatPreviewTime(elapsed)}</span>
            <span>{formatPreviewTime(shownLength)}</span>
          </div>
        </div>
      </div>
      <canvas ref={traceRef} aria-label="Preview level" className="mt-2 block w-full" style={{ height: 36 }} />
    </div>
  );
}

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

function drawTrace(canvas: HTMLCanvasElement | null, meter: Meter | null, history: number[]) {
  let level = 0;
  if (meter) {
    meter.analyser.getByteTimeDomainData(meter.buf);
    let sum = 0;
    for (const b of meter.buf) {
      const v = (b - 128) / 128;
      sum += v * v;
    }
    level = Math.sqrt(sum / meter.buf.length);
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

function drawMini(
  canvas: HTMLCanvasElement | null,
  peaks: RangePreviewPlayerProps["mixPeaks"],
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
