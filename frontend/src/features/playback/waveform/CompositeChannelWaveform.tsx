// Every channel's peaks on one canvas, one translucent layer per channel scaled by its volume, with
// the selection, the zoom window, a marker and the playhead: the proofreader's main seek surface.
// Two stacked canvases: the peaks are drawn when the layers, window or size change; only the
// playhead layer is repainted while playing, and only around the playhead. Given a time source,
// the playhead follows it without a render of the component.

import { useCallback, useEffect, useMemo, useRef, type MouseEvent } from "react";
import { useFocusedActionKeys } from "@/shared/keyboard/keymap";
import type { PlayheadSource, TimeSelection } from "../audioSync";
import {
  COMPOSITE_SELECTION_MIN_SEC,
  DEFAULT_DISPLAY_BOOST,
  compositeWindow,
  loudestPeak,
  xToTime,
  type ChannelPeakLayer,
} from "./waveformMath";
import { drawCompositeBase, moveCompositePlayhead, prepareCanvas, type OverlayDrawn } from "./waveformDraw";
import { useMeasuredWidth } from "./useMeasuredWidth";
import { useWheelZoom, type WindowChangeHandler } from "./useWheelZoom";
import { waveformKeyActions } from "./waveformKeyActions";

export interface CompositeChannelWaveformProps {
  channels: readonly ChannelPeakLayer[];
  /** The playhead, when no `playhead` source is given. */
  currentTime?: number;
  /** The playhead read from its source on each change, without re-rendering the waveform. */
  playhead?: PlayheadSource;
  duration: number;
  onSeek: (time: number) => void;
  selection?: TimeSelection | null;
  onSelectionChange?: (selection: TimeSelection | null) => void;
  height?: number;
  bgColor?: string;
  windowStartSec?: number;
  windowDurationSec?: number;
  onWindowChange?: WindowChangeHandler;
  displayAmplitudeBoost?: number;
  markerTime?: number | null;
}

export function CompositeChannelWaveform({
  channels,
  currentTime: currentTimeProp = 0,
  playhead,
  duration,
  onSeek,
  selection = null,
  onSelectionChange,
  height = 64,
  bgColor = "#0f172a",
  windowStartSec,
  windowDurationSec,
  onWindowChange,
  displayAmplitudeBoost = DEFAULT_DISPLAY_BOOST,
  markerTime = null,
}: CompositeChannelWaveformProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const baseRef = useRef<HTMLCanvasElement>(null);
  const overlayRef = useRef<HTMLCanvasElement>(null);
  const width = useMeasuredWidth(boxRef, [100]);
  const drag = useRef<{ startTime: number } | null>(null);

  const { total, start, length, end } = compositeWindow(duration, channels, windowStartSec, windowDurationSec);
  const win = useMemo(() => ({ total, start, length, end }), [total, start, length, end]);
  // The loudest value depends on the layers and the window, never on the playhead.
  const peak = useMemo(() => loudestPeak(channels, win), [channels, win]);

  useEffect(() => {
    const canvas = baseRef.current;
    if (!canvas || width < 4) return;
    const ctx = prepareCanvas(canvas, width, height);
    if (!ctx) return;
    drawCompositeBase(ctx, { layers: channels, win, width, height, bgColor, boost: displayAmplitudeBoost, selection, peak });
  }, [channels, win, width, height, bgColor, displayAmplitudeBoost, selection, peak]);

  const timeNow = useCallback(() => (playhead ? playhead.get() : currentTimeProp), [playhead, currentTimeProp]);
  const currentTime = timeNow();
  const overlayCtx = useRef<CanvasRenderingContext2D | null>(null);
  const overlayDrawn = useRef<OverlayDrawn | null>(null);
  const paintPlayhead = useCallback(() => {
    const ctx = overlayCtx.current;
    if (!ctx) return;
    const t = timeNow();
    overlayDrawn.current = moveCompositePlayhead(ctx, { win, width, height, currentTime: t, markerTime }, overlayDrawn.current);
    boxRef.current?.setAttribute("aria-valuenow", String(Number.isFinite(t) ? t : 0));
  }, [timeNow, win, width, height, markerTime]);
  useEffect(() => {
    const canvas = overlayRef.current;
    overlayCtx.current = canvas && width >= 4 ? prepareCanvas(canvas, width, height) : null;
    // A resize clears the canvas: the next paint draws it whole.
    overlayDrawn.current = null;
  }, [width, height]);
  useEffect(() => paintPlayhead(), [paintPlayhead]);
  useEffect(() => playhead?.subscribe(paintPlayhead), [playhead, paintPlayhead]);

  useWheelZoom(boxRef, win, onWindowChange);

  const timeAt = (e: MouseEvent) => {
    const rect = e.currentTarget.getBoundingClientRect();
    return xToTime(e.clientX - rect.left, win, rect.width);
  };

  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const t = timeAt(e);
    drag.current = { startTime: t };
    onSeek(t);
  };
  const onMouseMove = (e: MouseEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const t = timeAt(e);
    if (Math.abs(t - d.startTime) > COMPOSITE_SELECTION_MIN_SEC) {
      onSelectionChange?.({ start: Math.min(d.startTime, t), end: Math.max(d.startTime, t) });
    }
  };
  const endDrag = (e: MouseEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    const t = timeAt(e);
    if (Math.abs(t - d.startTime) <= COMPOSITE_SELECTION_MIN_SEC) {
      onSelectionChange?.(null);
      onSeek(d.startTime);
    } else {
      onSelectionChange?.({ start: Math.min(d.startTime, t), end: Math.max(d.startTime, t) });
    }
  };
  // ←/→ step the playhead while the waveform has the focus.
  const focusKeys = useFocusedActionKeys(waveformKeyActions, {
    get currentTime() {
      return timeNow();
    },
    total,
    onSeek,
  });

  const legend = channels.filter((c) => c.enabled);
  return (
    <div
      ref={boxRef}
      role="slider"
      aria-label="Waveform seek"
      aria-valuemin={0}
      aria-valuemax={duration > 0 ? duration : 1}
      aria-valuenow={Number.isFinite(currentTime) ? currentTime : 0}
      tabIndex={0}
      data-composite-waveform
      className="relative w-full cursor-pointer select-none rounded-md outline-none focus-visible:ring-2 focus-visible:ring-sky-400"
      // Its size is its own: what is drawn inside lays out and repaints nothing around it.
      style={{ height, contain: "strict" }}
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={endDrag}
      onMouseLeave={endDrag}
      onFocus={focusKeys.onFocus}
      onBlur={focusKeys.onBlur}
    >
      <canvas ref={baseRef} data-layer="peaks" className="absolute inset-0 rounded-md" style={{ width: "100%", height }} />
      <canvas ref={overlayRef} data-layer="playhead" className="absolute inset-0" style={{ width: "100%", height }} />
      {legend.length > 0 && (
        <div className="pointer-events-none absolute right-1 bottom-1 flex gap-1" data-composite-legend>
          {legend.map((c) => {
            const hidden = c.showOnComposite === false;
            return (
              <span
                key={`${c.channelIndex}-${c.label}`}
                title={hidden ? `${c.label} (hidden on waveform)` : c.label}
                data-channel={c.channelIndex}
                className="inline-block h-2 w-2 rounded-full"
                style={{ background: c.color, opacity: hidden ? 0.25 : 1 }}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}
