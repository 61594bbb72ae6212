// The "Structure" tab's buttons that split and merge speaker paragraphs at the playhead.
import type { SpeakerParagraph } from "./blocks";
import { SEEK_LEAD_IN_SEC, useAudioSyncActions, useAudioSyncSelector, useAudioSyncStore } from "@/features/playback";

export interface ParagraphActionsProps {
  speakerParagraphs: readonly SpeakerParagraph[];
  onSplitAtCursor: (time: number) => void;
  onMergeWithNext: (paragraphStart: number) => void;
}

/** The paragraph holding t (both ends included, the first on a boundary), or -1. */
export function paragraphIndexAt(paragraphs: readonly { start: number; end: number }[], t: number): number {
  return paragraphs.findIndex((p) => p.start <= t && t <= p.end);
}

const playheadOf = (currentTime: number) => (Number.isFinite(currentTime) ? currentTime : 0);

export function ParagraphActions({ speakerParagraphs, onSplitAtCursor, onMergeWithNext }: ParagraphActionsProps) {
  // The paragraph at the playhead, not the playhead itself: the buttons render again when the
  // playhead enters another paragraph, not on every frame of playing.
  const current = useAudioSyncSelector((v) => paragraphIndexAt(speakerParagraphs, playheadOf(v.currentTime)));
  const store = useAudioSyncStore();
  const { seek } = useAudioSyncActions();
  const shown = current >= 0 ? speakerParagraphs[current] : speakerParagraphs[0];
  const next = current >= 0 ? speakerParagraphs[current + 1] : undefined;
  const canMerge = current >= 0 && !!next && next.speaker === speakerParagraphs[current]!.speaker;
  const button = "rounded border border-gray-700 bg-gray-900 px-2 py-1 text-xs text-gray-200 hover:bg-gray-800 disabled:opacity-40";
  return (
    <div className="space-y-2">
      <p className="text-xs text-gray-400">Paragraph actions use the playhead (same shortcuts as before: split at playhead from the transcript when not in edit mode).</p>
      <div className="flex flex-wrap gap-2">
        <button type="button" className={button} disabled={!shown} onClick={() => shown && seek(Math.max(0, shown.start - SEEK_LEAD_IN_SEC), "text")}>
          Jump to segment
        </button>
        <button type="button" className={button} onClick={() => onSplitAtCursor(playheadOf(store.getSnapshot().currentTime))}>
          Split at playhead
        </button>
        <button type="button" className={button} disabled={!canMerge} onClick={() => canMerge && onMergeWithNext(speakerParagraphs[current]!.start)}>
          Merge with next
        </button>
      </div>
    </div>
  );
}
