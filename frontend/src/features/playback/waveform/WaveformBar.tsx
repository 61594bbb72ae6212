// One min/max envelope of a whole recording on a canvas, with the playhead, segments, word ticks,
// a selection, a marker and a zoom window; seeks on click. Peaks come from stored peaks, or, unless
// `requirePrecomputed` is set, from decoding the file in the page (the proofreader always passes
// stored peaks: a multi-hour file decoded in the page would take gigabytes).

import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { AudioFormatBadge } from "@/features/runner";
import { barWindow, barXToTime, type EnvelopePeaks, type TimeWindow } from "./waveformMath";
import { drawBar } from "./waveformDraw";
import { browserBarLoader, useDecodedPeaks, type WaveformBarLoader } from "./barPeaks";
import { useMeasuredWidth } from "./useMeasuredWidth";
import { useWheelZoom, type WindowChangeHandler } from "./useWheelZoom";

export type BarPeaks = EnvelopePeaks;

export interface WaveformBarSegment {
  start: number;
  end: number;
  color?: string;
}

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
  onWindowChange?: WindowChangeHandler;
  showFormatBadge?: boolean;
  markerTime?: number | null;
  loader?: WaveformBarLoader;
}

const validPeaks = (p: BarPeaks | null | undefined): p is BarPeaks =>
  !!p && !!p.min && !!p.max && p.min.length > 0 && p.min.length === p.max.length && p.duration > 0;

interface Drag {
  x0: number;
  x1: number;
  selecting: boolean;
}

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
  const drag = useRef<Drag | null>(null);
  const [dragTick, setDragTick] = useState(0);

  const { decoded, status, progress, error } = useDecodedPeaks({ src, filePath, precomputed, requirePrecomputed, width, loader });
  const peaks = validPeaks(precomputed) ? precomputed : decoded;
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
    // While a drag selects, the drawn selection follows the pointer.
    const d = drag.current;
    const cssW = boxRef.current?.getBoundingClientRect().width || width;
    const sel = d?.selecting ? dragSelection(d, win, cssW) : selection;
    drawBar(ctx, { peaks, win, width: W, height: H, bgColor, waveColor, segments, words, selection: sel, markerTime, currentTime });
  }, [peaks, win, width, height, currentTime, segments, words, selection, markerTime, waveColor, bgColor, dragTick]);

  useWheelZoom(boxRef, win, onWindowChange);

  const localX = (e: MouseEvent<HTMLElement>) => e.clientX - e.currentTarget.getBoundingClientRect().left;
  const cssWidth = (e: MouseEvent<HTMLElement>) => e.currentTarget.getBoundingClientRect().width;
  const finishDrag = (e: MouseEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d || !d.selecting) return;
    const s = dragSelection(d, win, cssWidth(e));
    onSelectionChange?.(s.end - s.start > 0.05 ? s : null);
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
          if (win.total === 0 || e.detail > 1) return;
          onSeek?.(barXToTime(localX(e), win, cssWidth(e)));
        }}
        onMouseDown={(e) => {
          if (win.total === 0) return;
          const x = localX(e);
          drag.current = { x0: x, x1: x, selecting: false };
        }}
        onMouseMove={(e) => {
          const d = drag.current;
          if (!d || win.total === 0) return;
          const x = localX(e);
          if (!d.selecting && Math.abs(x - d.x0) > 4) {
            d.selecting = true;
            d.x1 = x;
            return;
          }
          if (d.selecting) {
            d.x1 = x;
            onSelectionChange?.(dragSelection(d, win, cssWidth(e)));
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
      {busy && <LoadProgress decoding={status === "decoding"} progress={progress} />}
      {error && <div className="mt-1 text-xs text-red-400">{error}</div>}
    </div>
  );
}

/** The time span a drag covers, whichever way it went. */
function dragSelection(d: Drag, win: TimeWindow, cssWidth: number): { start: number; end: number } {
  return { start: barXToTime(Math.min(d.x0, d.x1), win, cssWidth), end: barXToTime(Math.max(d.x0, d.x1), win, cssWidth) };
}

function LoadProgress({ decoding, progress }: { decoding: boolean; progress: number | null }) {
  return (
    <div className="mt-1 text-xs text-slate-400">
      <div className="h-1.5 w-full overflow-hidden rounded bg-slate-800">
        <div className={`h-full bg-sky-500 ${progress === null ? "w-1/3 animate-pulse" : ""}`} style={progress === null ? undefined : { width: `${progress}%` }} />
      </div>
      {decoding ? "Decoding waveform…" : progress === null ? "Loading audio…" : `Loading audio… ${progress}%`}
    </div>
  );
}
