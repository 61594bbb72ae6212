// Points at the next speaker change just ahead of the playhead and splits the paragraph there,
// by button or Ctrl+S (Control only; Cmd+S stays with the system).
import { useShortcut } from "@/shared/keyboard/keymap";
import { nextSegmentStartAfter } from "@/domain/words/wordDiagnostics";
import { useAudioSyncActions, useAudioSyncSelector } from "@/features/playback";
import { formatMenuTime } from "../state/rangeWords";

export interface SuggestedSplitHintProps {
  speakerSegments: ReadonlyArray<{ start: number }>;
  onSplitAt: (t: number) => void;
}

const LOOK_AHEAD_SEC = 10;

export function SuggestedSplitHint({ speakerSegments, onSplitAt }: SuggestedSplitHintProps) {
  const actions = useAudioSyncActions();
  const suggestion = useAudioSyncSelector((s) => nextSegmentStartAfter(speakerSegments, s.currentTime, LOOK_AHEAD_SEC));

  const apply = (t: number) => {
    actions.seek(t, "suggested-split");
    onSplitAt(t);
  };

  useShortcut("proofreader.suggestedSplit", (e) => {
    const target = e.target;
    const inField = target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
    if (e.key !== "s" || !e.ctrlKey || e.metaKey || inField || suggestion === null) return false;
    apply(suggestion);
  });

  if (suggestion === null || speakerSegments.length === 0) return null;
  return (
    <div className="flex items-center gap-2 rounded border border-dashed border-amber-500/60 bg-amber-500/10 p-2 text-sm" data-suggested-split="">
      <span className="flex-1">
        Suggested speaker split at <strong>{formatMenuTime(suggestion)}</strong>
      </span>
      <button type="button" className="rounded border border-border px-2 py-0.5 text-xs" onClick={() => apply(suggestion)}>
        Split here
      </button>
      <kbd className="text-[10px] text-muted-foreground">Ctrl+S</kbd>
    </div>
  );
}
