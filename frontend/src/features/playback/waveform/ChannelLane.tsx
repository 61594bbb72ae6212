// One channel's peaks in a row of its own, with the playhead. Fetches the peaks from the back end
// when none are given. The playhead layer paints straight from the shared playback state, so a
// playing recording never re-renders the lanes.

import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { decodeChannelFor } from "../audioPaths";
import { useAudioSyncStore, usePlayheadListener } from "../audioSync";
import { toPeakArrays, type PeakArrays } from "../channelConfig";
import { clamp } from "./waveformMath";
import { drawLane, drawLanePlayhead, prepareCanvas } from "./waveformDraw";
import { useMeasuredWidth } from "./useMeasuredWidth";

export const LANE_PEAK_BINS = 1500;

export interface ChannelLaneProps {
  channelIndex: number;
  label: string;
  filePath?: string | null;
  duration?: number;
  enabled: boolean;
  height?: number;
  waveColor?: string;
  precomputed?: PeakArrays | null;
  onSeek?: (time: number) => void;
  /** false when someone else fetches this channel's peaks (the mixer bar) and hands them in. */
  fetchPeaks?: boolean;
  /** That fetch's failure, shown as for the lane's own. */
  peakError?: string | null;
}

type LaneState = { kind: "loading" } | { kind: "ready"; peaks: PeakArrays } | { kind: "failed"; error: string };

export function ChannelLane({
  channelIndex,
  label,
  filePath,
  duration,
  enabled,
  height = 48,
  waveColor,
  precomputed,
  onSeek,
  fetchPeaks = true,
  peakError = null,
}: ChannelLaneProps) {
  const api = useDesktopApi();
  const store = useAudioSyncStore();
  const boxRef = useRef<HTMLDivElement>(null);
  const baseRef = useRef<HTMLCanvasElement>(null);
  const overlayRef = useRef<HTMLCanvasElement>(null);
  const width = useMeasuredWidth(boxRef, [150, 500]);
  const [fetched, setFetched] = useState<LaneState>({ kind: "loading" });

  const path = filePath?.trim() ?? "";
  useEffect(() => {
    if (precomputed || !fetchPeaks) return;
    if (!path) {
      setFetched({ kind: "loading" });
      return;
    }
    // A reply for a path, channel or given peaks that have changed meanwhile is dropped.
    let current = true;
    setFetched({ kind: "loading" });
    api
      .computeWaveformPeaksForChannel(path, decodeChannelFor(path, channelIndex), LANE_PEAK_BINS)
      .then((reply) => {
        if (!current) return;
        const peaks = toPeakArrays(reply);
        if (peaks && peaks.min.length > 0 && peaks.min.length === peaks.max.length) setFetched({ kind: "ready", peaks });
        else setFetched({ kind: "failed", error: "decode returned no bins" });
      })
      .catch((e: unknown) => {
        if (current) setFetched({ kind: "failed", error: e instanceof Error ? e.message : String(e) });
      });
    return () => {
      current = false;
    };
  }, [api, path, channelIndex, precomputed, fetchPeaks]);

  const state: LaneState = precomputed
    ? precomputed.min.length > 0 && precomputed.min.length === precomputed.max.length
      ? { kind: "ready", peaks: precomputed }
      : { kind: "failed", error: "no bins" }
    : peakError
      ? { kind: "failed", error: peakError }
      : fetchPeaks
        ? fetched
        : { kind: "loading" };
  const peaks = state.kind === "ready" ? state.peaks : null;
  const length = duration && duration > 0 ? duration : (peaks?.duration ?? 0);

  useEffect(() => {
    const canvas = baseRef.current;
    if (!canvas || !peaks || width < 10) return;
    const ctx = prepareCanvas(canvas, width, height);
    if (ctx) drawLane(ctx, peaks, { width, height, color: waveColor, enabled });
  }, [peaks, width, height, waveColor, enabled]);

  const paintPlayhead = (time: number) => {
    const canvas = overlayRef.current;
    if (!canvas || !peaks || width < 10) return;
    const ctx = prepareCanvas(canvas, width, height);
    if (ctx) drawLanePlayhead(ctx, { width, height, time, length });
  };
  usePlayheadListener(paintPlayhead);
  // Geometry changes repaint the playhead at the current time too.
  useEffect(() => paintPlayhead(store.getSnapshot().currentTime));

  const seekable = !!onSeek && length > 0;
  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    if (!seekable) return;
    const rect = e.currentTarget.getBoundingClientRect();
    onSeek!(clamp(rect.width > 0 ? (e.clientX - rect.left) / rect.width : 0, 0, 1) * length);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!seekable || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    onSeek!(0.5 * length);
  };

  return (
    <div className="flex items-center gap-2" data-channel-lane={channelIndex} data-lane-state={state.kind}>
      <span className="w-16 shrink-0 truncate text-xs text-slate-300" title={label}>
        {label}
      </span>
      <div
        ref={boxRef}
        className="relative flex-1"
        style={{ height }}
        {...(onSeek && state.kind !== "failed" ? { role: "button", tabIndex: 0, title: "Click to seek", onClick, onKeyDown } : {})}
      >
        {state.kind === "failed" ? (
          <div
            className="flex h-full items-center justify-center rounded border border-dashed border-slate-600 text-xs text-slate-400"
            title={state.error}
          >
            Waveform unavailable
          </div>
        ) : (
          <>
            <canvas ref={baseRef} className="absolute inset-0 rounded" style={{ width: "100%", height }} />
            <canvas ref={overlayRef} className="absolute inset-0" style={{ width: "100%", height }} />
          </>
        )}
      </div>
    </div>
  );
}
