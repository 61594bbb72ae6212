// One min/max envelope of a whole recording on a canvas, with the playhead, segments, word ticks,
// a selection, a marker and a zoom window; seeks on click. Peaks come from stored peaks, or, unless
// `requirePrecomputed` is set, from decoding the file in the page (the proofreader always passes
// stored peaks: a multi-hour file decoded in the page would take gigabytes).

import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { AudioFormatBadge } from "@/features/runner";
import { clamp } from "./waveformMath";
import { useMeasuredWidth } from "./useMeasuredWidth";

export interface BarPeaks {
  min: ArrayLike<number>;
  max: ArrayLike<number>;
  duration: number;
}

export interface WaveformBarSegment {
  start: number;
  end: number;
  color?: string;
}

/** How the bar gets bytes and decodes them; replaceable in tests. */
export interface WaveformBarLoader {
  /** The shell's whole-file read; the desktop shell permits no folder, so it rejects. */
  readFileBytes(path: string): Promise<ArrayBuffer>;
  fetch(url: string): Promise<Response>;
  /** Decodes in a new audio context, closed afterwards. */
  decode(bytes: ArrayBuffer): Promise<{ channels: Float32Array[]; duration: number }>;
}

export const browserBarLoader: WaveformBarLoader = {
  readFileBytes: () => Promise.reject(new Error("file read not permitted")),
  fetch: (url) => fetch(url),
  async decode(bytes) {
    const ctx = new AudioContext();
    try {
      const buf = await ctx.decodeAudioData(bytes.slice(0));
      const channels = Array.from({ length: buf.numberOfChannels }, (_, i) => buf.getChannelData(i));
      return { channels, duration: buf.duration };
    } finally {
      void ctx.close().catch(() => {});
    }
  },
};

export interface WaveformBarProps {
  src?: string | null;
  currentTime: number;
  onSeek?: (time: number) => void;
  durationHint?: number;
  segments?: WaveformBarSegment[];
  words?: { start: number }[];
  height?: number;
  waveColor?: string;
  bgColor?: string;
  filePath?: string | null;
  precomputed?: BarPeaks | null;
  selection?: { start: number; end: number } | null;
  onSelectionChange?: (selection: { start: number; end: number } | null) => void;
  onMark?: (time: number) => void;
  onMarkEnd?: (time: number) => void;
  requirePrecomputed?: boolean;
  windowStartSec?: number;
  windowDurationSec?: number;
  onWindowChange?: (startSec: number, durationSec: number) => void;
  showFormatBadge?: boolean;
  markerTime?: number | null;
  loader?: WaveformBarLoader;
}

type Status = "idle" | "fetching" | "decoding" | "ready" | "error";

/** The `path` of a local file server URL, or null. */
export function isLocalFileServerUrl(url: string): string | null {
  try {
    const u = new URL(url);
    if (u.pathname !== "/files" || (u.hostname !== "127.0.0.1" && u.hostname !== "localhost")) return null;
    return u.searchParams.get("path");
  } catch {
    return null;
  }
}

export interface BarWindow {
  length: number;
  start: number;
  width: number;
  end: number;
}

/** The bar's timeline: the peaks' length, else the hint; the window within it. */
export function barWindow(peaksDuration: number | undefined, durationHint: number | undefined, windowStartSec?: number, windowDurationSec?: number): BarWindow {
  const length = peaksDuration && peaksDuration > 0 ? peaksDuration : durationHint && durationHint > 0 ? durationHint : 0;
  const start = typeof windowStartSec === "number" && Number.isFinite(windowStartSec) ? Math.max(0, windowStartSec) : 0;
  const width = length === 0 ? 0 : Math.max(0.01, Math.min(typeof windowDurationSec === "number" ? windowDurationSec : length, length));
  return { length, start, width, end: start + width };
}

export const barTimeToX = (t: number, w: BarWindow, pixels: number) => ((t - w.start) / Math.max(0.001, w.width)) * pixels;
export const barXToTime = (x: number, w: BarWindow, pixels: number) => w.start + clamp(x / Math.max(1, pixels), 0, 1) * w.width;

/** The bar's wheel clamp: an unknown length gives {0, 1}. */
export function clampBarWindow(start: number, length: number, total: number): { start: number; length: number } {
  if (!(total > 0)) return { start: 0, length: 1 };
  const l = Math.max(2, Math.min(length, total));
  return { start: clamp(start, 0, total - l), length: l };
}

/** Bins of the mean of the first two channels (the first twice for mono). */
export function envelope(channels: Float32Array[], bins: number): { min: Float32Array; max: Float32Array } {
  const left = channels[0] ?? new Float32Array(0);
  const right = channels[1] ?? left;
  const n = left.length;
  const block = Math.floor(n / bins) || 1;
  const min = new Float32Array(bins).fill(1);
  const max = new Float32Array(bins).fill(-1);
  for (let i = 0; i < bins; i++) {
    const end = Math.min(i * block + block, n);
    for (let k = i * block; k < end; k++) {
      const v = (left[k]! + right[k]!) / 2;
      if (v < min[i]!) min[i] = v;
      if (v > max[i]!) max[i] = v;
    }
  }
  return { min, max };
}

const validPeaks = (p: BarPeaks | null | undefined): p is BarPeaks =>
  !!p && !!p.min && !!p.max && p.min.length > 0 && p.min.length === p.max.length && p.duration > 0;

export function WaveformBar({
  src,
  currentTime,
  onSeek,
  durationHint,
  segments,
  words,
  height = 80,
  waveColor = "#60a5fa",
  bgColor = "#1f2937",
  filePath,
  precomputed,
  selection,
  onSelectionChange,
  onMark,
  onMarkEnd,
  requirePrecomputed = false,
  windowStartSec,
  windowDurationSec,
  onWindowChange,
  showFormatBadge = true,
  markerTime = null,
  loader = browserBarLoader,
}: WaveformBarProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const measured = useMeasuredWidth(boxRef, [], 600);
  const width = measured > 0 ? Math.max(200, Math.floor(measured)) : 600;
  const [decoded, setDecoded] = useState<BarPeaks | null>(null);
  const [status, setStatus] = useState<Status>("idle");
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const drag = useRef<{ x0: number; x1: number; selecting: boolean } | null>(null);
  const [dragTick, setDragTick] = useState(0);

  const stored = validPeaks(precomputed) ? precomputed : null;
  const peaks = stored ?? decoded;

  useEffect(() => {
    if (precomputed) return;
    if (requirePrecomputed) {
      setDecoded(null);
      setStatus("idle");
      return;
    }
    let current = true;
    setError(null);
    setDecoded(null);
    setStatus("idle");
    const bins = Math.min(1200, Math.max(100, width));
    const decodeBytes = async (bytes: ArrayBuffer) => {
      if (!current) throw new Error("superseded");
      setStatus("decoding");
      setProgress(null);
      const audio = await loader.decode(bytes);
      const env = envelope(audio.channels, bins);
      console.log("WaveformBar: decoded OK", { duration: Number(audio.duration.toFixed(3)), bins, samples: audio.channels[0]?.length ?? 0 });
      return { ...env, duration: audio.duration };
    };
    const fetchBytes = async (url: string, withProgress: boolean) => {
      const res = await loader.fetch(url);
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      const length = Number(res.headers.get("content-length") ?? 0);
      if (withProgress && res.body && length > 0) {
        setStatus("fetching");
        setProgress(0);
        const reader = res.body.getReader();
        const parts: Uint8Array[] = [];
        let received = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          parts.push(value);
          received += value.length;
          if (current) setProgress(Math.min(100, Math.floor((received / length) * 100)));
        }
        const all = new Uint8Array(received);
        let at = 0;
        for (const p of parts) {
          all.set(p, at);
          at += p.length;
        }
        return all.buffer;
      }
      if (withProgress) {
        setStatus("fetching");
        setProgress(null);
      }
      return res.arrayBuffer();
    };

    void (async () => {
      const s = src ?? "";
      const attempts: (() => Promise<BarPeaks>)[] = [];
      const serverPath = s ? isLocalFileServerUrl(s) : null;
      if (serverPath !== null) {
        attempts.push(async () => {
          try {
            setStatus("fetching");
            return await decodeBytes(await loader.readFileBytes(serverPath));
          } catch (error) {
            if (current) console.warn("WaveformBar: reading the file-server file through the shell failed; fetching it next", { embeddedServerPath: serverPath, error });
            throw error;
          }
        });
      }
      if (s.startsWith("file://")) {
        attempts.push(async () => {
          try {
            return await decodeBytes(await loader.readFileBytes(s.slice("file://".length)));
          } catch (error) {
            if (current) console.warn("WaveformBar: fs/decode from file:// src failed; attempting fetch", { src: s, error });
            throw error;
          }
        });
      }
      if (s.startsWith("blob:")) {
        attempts.push(async () => {
          try {
            return await decodeBytes(await fetchBytes(s, false));
          } catch (error) {
            if (current) console.warn("WaveformBar: blob URL fetch/decode failed", { src: s, filePath, error });
            throw error;
          }
        });
      }
      attempts.push(async () => {
        console.log("WaveformBar: fetching audio for waveform", { src: s });
        try {
          if (!/^https?:/i.test(s)) throw new Error("non-http-src");
          return await decodeBytes(await fetchBytes(s, true));
        } catch (error) {
          if (current) console.warn("WaveformBar: fetching or decoding by URL failed; reading the file next", { src: s, filePath, error });
          throw error;
        }
      });
      if (filePath || s.startsWith("asset://")) {
        attempts.push(async () => {
          let path = filePath ?? "";
          if (!path) {
            const rest = s.slice("asset://".length);
            const slash = rest.indexOf("/");
            path = decodeURIComponent(slash < 0 ? rest : rest.slice(slash + 1));
            if (path.startsWith("file://")) path = path.slice("file://".length);
          }
          try {
            return await decodeBytes(await loader.readFileBytes(path));
          } catch (error) {
            if (current) console.error("WaveformBar: fs/decode failed", { filePath: path, error });
            throw error;
          }
        });
      }
      try {
        for (const attempt of attempts) {
          if (!current) return;
          try {
            const result = await attempt();
            if (!current) return;
            setDecoded(result);
            setStatus("ready");
            setProgress(100);
            return;
          } catch {
            // next source
          }
        }
        if (!current) return;
        setError("Waveform failed to load");
        console.error("WaveformBar: failed to load waveform after all strategies", { src: s, filePath });
        setStatus("error");
      } catch (e) {
        if (!current) return;
        setError("Waveform failed to load");
        console.error("WaveformBar: unexpected error", { src: s, filePath, error: e });
        setStatus("error");
      }
    })();
    return () => {
      current = false;
    };
  }, [src, width, filePath, precomputed, requirePrecomputed, loader]);

  const win = useMemo(() => barWindow(peaks?.duration, durationHint, windowStartSec, windowDurationSec), [peaks?.duration, durationHint, windowStartSec, windowDurationSec]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const ratio = typeof window !== "undefined" && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    const W = Math.max(200, Math.floor(width * ratio));
    const H = Math.floor(height * ratio);
    if (canvas.width !== W) canvas.width = W;
    if (canvas.height !== H) canvas.height = H;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, W, H);
    ctx.globalAlpha = 1;
    ctx.fillStyle = bgColor;
    ctx.fillRect(0, 0, W, H);
    const L = win.length;
    const span = (a: number, b: number, colour: string) => {
      const x0 = clamp(Math.floor(barTimeToX(a, win, W)), 0, W);
      const x1 = clamp(Math.floor(barTimeToX(b, win, W)), 0, W);
      ctx.fillStyle = colour;
      ctx.fillRect(x0, 0, Math.max(2, x1 - x0), H);
    };
    if (L > 0) {
      for (const seg of segments ?? []) {
        if (seg.end < win.start || seg.start > win.end) continue;
        span(seg.start, seg.end, seg.color ? `${seg.color}33` : "#10b98133");
      }
      const d = drag.current;
      const cssW = boxRef.current?.getBoundingClientRect().width || width;
      const sel = d?.selecting
        ? { start: barXToTime(Math.min(d.x0, d.x1), win, cssW), end: barXToTime(Math.max(d.x0, d.x1), win, cssW) }
        : selection;
      if (sel && sel.end > sel.start) span(sel.start, sel.end, "#3b82f633");
    }
    if (peaks) {
      const mid = Math.floor(H / 2);
      const y = (v: number) => Math.floor(mid + v * (mid - 2));
      const n = peaks.min.length;
      const D = Math.max(0.001, peaks.duration || L || 0.001);
      const a = clamp(win.start / D, 0, 1);
      const b = Math.max(a, Math.min(1, win.end / D));
      const i0 = Math.max(0, Math.floor(a * n));
      const i1 = Math.min(n, Math.max(i0 + 1, Math.ceil(b * n)));
      ctx.strokeStyle = waveColor;
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let i = i0; i < i1; i++) {
        const x = Math.floor(((i - i0) / Math.max(1, i1 - i0)) * W);
        ctx.moveTo(x + 0.5, y(peaks.min[i] || 0));
        ctx.lineTo(x + 0.5, y(peaks.max[i] || 0));
      }
      ctx.stroke();
    }
    if (L > 0) {
      ctx.strokeStyle = "#fbbf24aa";
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (const w of words ?? []) {
        if (w.start < win.start || w.start > win.end) continue;
        const x = barTimeToX(w.start, win, W) + 0.5;
        ctx.moveTo(x, 0);
        ctx.lineTo(x, H * 0.3);
      }
      ctx.stroke();
      if (typeof markerTime === "number" && Number.isFinite(markerTime) && markerTime >= win.start - 0.001 && markerTime <= win.end + 0.001) {
        const x = barTimeToX(markerTime, win, W);
        ctx.save();
        ctx.setLineDash([4, 3]);
        ctx.lineWidth = 1.75;
        ctx.strokeStyle = "rgba(167,139,250,0.85)";
        ctx.beginPath();
        ctx.moveTo(x, 0);
        ctx.lineTo(x, H);
        ctx.stroke();
        ctx.restore();
        ctx.fillStyle = "#c4b5fd";
        ctx.fillRect(x - 3, H - 2, 6, 2);
      }
      const x = clamp(barTimeToX(currentTime, win, W), 0, W);
      ctx.fillStyle = "rgba(248,113,113,0.35)";
      ctx.fillRect(x - 3, 0, 6, H);
      ctx.fillStyle = "#ef4444";
      ctx.fillRect(x - 1.25, 0, 2.5, H);
      ctx.fillStyle = "#fda4af";
      ctx.fillRect(x - 4, 0, 8, 2);
    }
  }, [peaks, win, width, height, currentTime, segments, words, selection, markerTime, waveColor, bgColor, dragTick]);

  // Wheel zoom and pan, only with a window handler; other turns scroll the page.
  const wheelState = useRef({ win, onWindowChange });
  wheelState.current = { win, onWindowChange };
  useEffect(() => {
    const el = boxRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      const { win: w, onWindowChange: change } = wheelState.current;
      if (!change) return;
      const mod = e.ctrlKey || e.metaKey;
      if (e.shiftKey && !mod) {
        e.preventDefault();
        const next = clampBarWindow(w.start + ((e.deltaY || e.deltaX) / 220) * w.width, w.width, w.length);
        change(next.start, next.length);
      } else if (mod) {
        e.preventDefault();
        const rect = el.getBoundingClientRect();
        const f = clamp(rect.width > 0 ? (e.clientX - rect.left) / rect.width : 0, 0, 1);
        const at = w.start + f * w.width;
        const sized = clampBarWindow(w.start, w.width * (e.deltaY < 0 ? 1 / 1.12 : 1.12), w.length);
        const next = clampBarWindow(at - f * sized.length, sized.length, w.length);
        change(next.start, next.length);
      }
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);

  const localX = (e: MouseEvent<HTMLElement>) => e.clientX - e.currentTarget.getBoundingClientRect().left;
  const cssWidth = (e: MouseEvent<HTMLElement>) => e.currentTarget.getBoundingClientRect().width;
  const finishDrag = (e: MouseEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d || !d.selecting) return;
    const w = cssWidth(e);
    const a = barXToTime(Math.min(d.x0, d.x1), win, w);
    const b = barXToTime(Math.max(d.x0, d.x1), win, w);
    onSelectionChange?.(b - a > 0.05 ? { start: a, end: b } : null);
    setDragTick((t) => t + 1);
  };

  const busy = status === "fetching" || status === "decoding";
  return (
    <div className="w-full" data-waveform-bar data-status={status}>
      <div
        ref={boxRef}
        className="relative w-full cursor-pointer"
        style={{ height }}
        onClick={(e) => {
          if (win.length === 0 || e.detail > 1) return;
          onSeek?.(barXToTime(localX(e), win, cssWidth(e)));
        }}
        onMouseDown={(e) => {
          if (win.length === 0) return;
          const x = localX(e);
          drag.current = { x0: x, x1: x, selecting: false };
        }}
        onMouseMove={(e) => {
          const d = drag.current;
          if (!d || win.length === 0) return;
          const x = localX(e);
          if (!d.selecting && Math.abs(x - d.x0) > 4) {
            d.selecting = true;
            d.x1 = x;
            return;
          }
          if (d.selecting) {
            d.x1 = x;
            const w = cssWidth(e);
            onSelectionChange?.({ start: barXToTime(Math.min(d.x0, x), win, w), end: barXToTime(Math.max(d.x0, x), win, w) });
            setDragTick((t) => t + 1);
          }
        }}
        onMouseUp={finishDrag}
        onMouseLeave={finishDrag}
        onDoubleClick={(e) => {
          e.preventDefault();
          if ((e.ctrlKey || e.metaKey) && onMarkEnd) onMarkEnd(currentTime);
          else onMark?.(currentTime);
        }}
      >
        <canvas ref={canvasRef} className="block rounded-lg" style={{ width: "100%", height }} />
        {showFormatBadge && filePath && (
          <span className="absolute top-1 right-1" data-format-badge>
            <AudioFormatBadge filepath={filePath} size="sm" />
          </span>
        )}
      </div>
      {busy && (
        <div className="mt-1 text-xs text-slate-400">
          <div className="h-1.5 w-full overflow-hidden rounded bg-slate-800">
            <div
              className={`h-full bg-sky-500 ${progress === null ? "w-1/3 animate-pulse" : ""}`}
              style={progress === null ? undefined : { width: `${progress}%` }}
            />
          </div>
          {status === "decoding" ? "Decoding waveform…" : progress === null ? "Loading audio…" : `Loading audio… ${progress}%`}
        </div>
      )}
      {error && <div className="mt-1 text-xs text-red-400">{error}</div>}
    </div>
  );
}
