// The whole file in 20 px under the composite: its stored peaks, the playhead ("^" above it), the
// jump origin ("↩"), and the part of the recording the transcript shows, as a box that can be
// dragged along. A click seeks there (a layer over the strip takes the clicks). The playhead is
// read to the pixel, so a long recording redraws the strip once in several seconds, not on every
// frame.
import { type PointerEvent, useMemo, useRef } from "react";
import { useAudioSyncActions, useAudioSyncSelector, useMeasuredWidth, WaveformBar } from "@/features/playback";
import type { BarPeaks } from "./controlBarWaveform";

export const OVERVIEW_HEIGHT = 20;
const DRAG_PX = 3;

/** The window's box in percent of the strip, or null when it covers the whole file. */
export function overviewWindowBox(zoom: { startSec: number; durationSec: number }, D: number): { left: number; width: number } | null {
  if (!(D > 0) || zoom.durationSec >= D - 0.02) return null;
  const left = Math.min(100, Math.max(0, (zoom.startSec / D) * 100));
  return { left, width: Math.max(2, (zoom.durationSec / D) * 100) };
}

const pct = (t: number, D: number) => `${Math.min(100, Math.max(0, (t / D) * 100))}%`;

export function ControlBarOverview({ duration: D, peaks, filePath, onSeek }: { duration: number; peaks: BarPeaks | undefined; filePath?: string | null; onSeek: (t: number) => void }) {
  const boxRef = useRef<HTMLDivElement>(null);
  const width = useMeasuredWidth(boxRef, [150, 500]);
  const perPixel = width > 0 ? D / width : 0;
  const t = useAudioSyncSelector((s) => (perPixel > 0 ? Math.round(s.currentTime / perPixel) * perPixel : s.currentTime));
  const origin = useAudioSyncSelector((s) => s.jumpOriginTime);
  const zoom = useAudioSyncSelector((s) => s.waveformZoom);
  const { setWaveformZoom, pauseTranscriptWaveformLink } = useAudioSyncActions();
  const drag = useRef<{ x: number; startSec: number; moved: boolean; onBox: boolean } | null>(null);
  const stored = useMemo(
    () => (peaks && peaks.min && peaks.max && peaks.min.length > 0 && peaks.duration > 0 ? { min: peaks.min, max: peaks.max, duration: peaks.duration } : null),
    [peaks],
  );
  const box = overviewWindowBox(zoom, D);

  const fraction = (e: PointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return r.width > 0 ? Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) : 0;
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const f = fraction(e) * 100;
    const onBox = box !== null && f >= box.left && f <= box.left + box.width;
    drag.current = { x: e.clientX, startSec: zoom.startSec, moved: false, onBox };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || !d.onBox) return;
    if (!d.moved && Math.abs(e.clientX - d.x) <= DRAG_PX) return;
    d.moved = true;
    const w = e.currentTarget.getBoundingClientRect().width;
    if (!(w > 0)) return;
    // The transcript's scrolling leaves a window moved by hand alone for a while.
    pauseTranscriptWaveformLink();
    setWaveformZoom({ startSec: d.startSec + ((e.clientX - d.x) / w) * D, durationSec: zoom.durationSec }, "controlbar-mini-overview");
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    drag.current = null;
    if (d && !d.moved) onSeek(fraction(e) * D);
  };

  return (
    <div className="mt-1" title="Sky box = transcript-visible zoom window · ^ = audio playhead · drag to move window" data-control-bar-overview="">
      <div className="relative h-3 font-mono text-[10px] leading-3 select-none">
        <span className="absolute -translate-x-1/2 text-rose-400" style={{ left: pct(t, D) }} data-overview-playhead="">
          ^
        </span>
        {origin !== null && Number.isFinite(origin) && (
          <span className="absolute -translate-x-1/2 text-violet-300" style={{ left: pct(origin, D) }} title="Jump origin (where you came from)" data-overview-origin="">
            ↩
          </span>
        )}
      </div>
      <div ref={boxRef} className="relative" style={{ height: OVERVIEW_HEIGHT }}>
        <WaveformBar
          currentTime={t}
          durationHint={D}
          precomputed={stored}
          requirePrecomputed
          filePath={filePath}
          height={OVERVIEW_HEIGHT}
          waveColor="#64748b"
          bgColor="#111827"
          markerTime={origin}
          showFormatBadge={false}
        />
        {box && (
          <div
            className="pointer-events-none absolute top-0 bottom-0 rounded-sm border border-sky-400/80 bg-sky-400/15"
            style={{ left: `${box.left}%`, width: `${box.width}%` }}
            data-overview-window=""
          />
        )}
        <div
          className="absolute inset-0 cursor-pointer"
          title="Click to seek audio to this position"
          data-testid="control-bar-overview"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={() => (drag.current = null)}
        />
      </div>
    </div>
  );
}
