// A small floating window that plays one time range on its own audio element, with a play button,
// a scrub bar, the elapsed and total time, a mini waveform of the range and a live level trace.
// It keeps its own playback state (time 0 is the range's start), so the page's playhead never
// moves.

import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { createPortal } from "react-dom";
import { Pause, Play, X } from "lucide-react";
import { AudioSyncProvider, useAudioSyncActions, useAudioSyncSelector } from "./audioSync";
import { drawMini } from "./previewCanvas";
import { usePreviewPlayback } from "./previewPlayback";

export const PREVIEW_MIN_SEC = 0.05;
export const PREVIEW_WIDTH = 320;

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

function PreviewWindow({ src, range, anchor, onClose, mixPeaks }: RangePreviewPlayerProps) {
  const { setTimeExternal } = useAudioSyncActions();
  const elapsed = useAudioSyncSelector((v) => v.currentTime);
  const duration = useAudioSyncSelector((v) => v.duration);
  const playing = useAudioSyncSelector((v) => v.isPlaying);
  const { start: s, end: e, length } = normalizeRange(range);
  const elRef = useRef<HTMLAudioElement | null>(null);
  const traceRef = useRef<HTMLCanvasElement>(null);
  const miniRef = useRef<HTMLCanvasElement>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const scrubbing = useRef(false);

  usePreviewPlayback(src, { start: s, end: e, length }, { elRef, traceRef });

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
