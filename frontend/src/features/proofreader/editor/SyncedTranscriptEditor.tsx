// The transcript editor as the page mounts it: word clicks drive the shared playback state, and
// the channel speaking at the playhead is worked out for the block badges.
import { useCallback, useRef, type MouseEvent as ReactMouseEvent } from "react";
import {
  activeChannelAtTime,
  argmaxWithGap,
  normalizeRelativeRms,
  SEEK_LEAD_IN_SEC,
  useAudioSyncActions,
  useAudioSyncStore,
  type AudioSyncValue,
  type ChannelVolumeSeries,
  type TimeSelection,
} from "@/features/playback";
import type { WordClickMeta } from "./ProofreadSegment";
import { PlayheadHintContext } from "./SegmentBlock";
import { TranscriptEditor, type TranscriptEditorProps } from "./TranscriptEditor";

export interface SyncedTranscriptEditorProps extends Omit<TranscriptEditorProps, "onWordClick" | "playheadChannelHint"> {
  channelActivityLevels?: readonly number[] | null;
  channelVolumeSeries?: readonly ChannelVolumeSeries[] | null;
  volumeHintDurationSec?: number | null;
}

export const LIVE_HINT_MIN_MARGIN = 0.08;

/** The channel at the playhead: the stored series when there is one, else the live levels while
 *  playing when the winner leads clearly. */
export function playheadChannelHint(
  series: readonly ChannelVolumeSeries[] | null | undefined,
  seriesDuration: number | null | undefined,
  time: number,
  isPlaying: boolean,
  levels: readonly number[] | null | undefined,
): number | null {
  if (series && series.length > 0 && (seriesDuration ?? 0) > 0) return activeChannelAtTime(series, time, seriesDuration!);
  if (isPlaying && levels && levels.length > 0) {
    const r = argmaxWithGap(normalizeRelativeRms(levels as number[]));
    if (r && r.margin >= LIVE_HINT_MIN_MARGIN) return r.winner;
  }
  return null;
}

/** The selection after a word click, and the new anchor. Shift extends; a plain click clears. */
export function extendSelectionByClick(sel: TimeSelection | null, anchor: number | null, start: number, end: number): { selection: TimeSelection; anchor: number } {
  const a = Math.min(start, end);
  const b = Math.max(start, end);
  if (sel && sel.end > sel.start) {
    const next = { start: Math.min(sel.start, a), end: Math.max(sel.end, b) };
    return { selection: next, anchor: next.start };
  }
  if (anchor !== null) return { selection: { start: Math.min(anchor, a, b), end: Math.max(anchor, a, b) }, anchor };
  return { selection: { start: a, end: b }, anchor: a };
}

export function SyncedTranscriptEditor({ channelActivityLevels, channelVolumeSeries, volumeHintDurationSec, ...rest }: SyncedTranscriptEditorProps) {
  const store = useAudioSyncStore();
  const actions = useAudioSyncActions();
  const anchor = useRef<number | null>(null);
  const latest = useRef(actions);
  latest.current = actions;

  const onWordClick = useCallback(
    (event: MouseEvent | ReactMouseEvent, start: number, end: number, meta?: WordClickMeta) => {
      const s = latest.current;
      if (event.shiftKey) {
        const next = extendSelectionByClick(store.getSnapshot().selection, anchor.current, start, end);
        anchor.current = next.anchor;
        s.setSelection(next.selection, "text");
        return;
      }
      anchor.current = null;
      s.setSelection(null, "text");
      const blockStart = meta?.blockFirstWordStart;
      const t = meta && Number.isFinite(blockStart) ? blockStart! : Math.min(start, end);
      s.seek(Math.max(0, t - SEEK_LEAD_IN_SEC), meta ? "text-block-anchor" : "text");
    },
    [store],
  );

  // Read by the block under the playhead alone: a change of hint re-renders nothing else.
  const hint = useCallback(
    (v: AudioSyncValue) => playheadChannelHint(channelVolumeSeries, volumeHintDurationSec, v.currentTime, v.isPlaying, channelActivityLevels),
    [channelVolumeSeries, volumeHintDurationSec, channelActivityLevels],
  );

  return (
    <PlayheadHintContext.Provider value={hint}>
      <TranscriptEditor {...rest} onWordClick={onWordClick} />
    </PlayheadHintContext.Provider>
  );
}
