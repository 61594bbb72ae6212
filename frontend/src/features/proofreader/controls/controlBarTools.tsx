// The control bar's tools beside the flexible gap: the speed, the listen trail and the
// re-transcription of the selection.
import { useAudioSyncSelector } from "@/features/playback";
import { nextPlaybackRate } from "./controlBarMath";
import { validSelection } from "./controlBarMenu";
import type { ProofreaderControlBarProps } from "./ProofreaderControlBar";

type BarToolsProps = Pick<
  ProofreaderControlBarProps,
  "compact" | "playbackRate" | "onPlaybackRateChange" | "listenTrailEnabled" | "onListenTrailToggle" | "onRetranscribeSelection"
> & { playbackRate: number };

/** Speed, listen trail and re-transcription of the selection (re-renders alone with the selection). */
export function BarTools({ compact, playbackRate, onPlaybackRateChange, listenTrailEnabled, onListenTrailToggle, onRetranscribeSelection }: BarToolsProps) {
  const selection = useAudioSyncSelector((s) => s.selection);
  return (
    <>
      <button
        type="button"
        className="rounded px-2 py-0.5 font-mono text-xs hover:bg-muted"
        title="Cycle playback speed"
        onClick={() => onPlaybackRateChange?.(nextPlaybackRate(playbackRate))}
      >
        {playbackRate}×
      </button>
      {typeof listenTrailEnabled === "boolean" && onListenTrailToggle && (
        <button
          type="button"
          className={`rounded px-2 py-0.5 text-xs ${listenTrailEnabled ? "bg-emerald-500/20 text-emerald-300" : "hover:bg-muted"}`}
          title="Green “heard” trail while listening (⌘P / Ctrl+P)"
          onClick={onListenTrailToggle}
        >
          Trail
        </button>
      )}
      {!compact && validSelection(selection) && onRetranscribeSelection && (
        <button
          type="button"
          className="shrink-0 rounded px-2 py-0.5 text-xs whitespace-nowrap hover:bg-muted"
          title="Re-transcribe current selection (respects enabled channels when deciding what to replace)"
          onClick={() => onRetranscribeSelection({ start: selection.start, end: selection.end })}
        >
          Re-transcribe selection
        </button>
      )}
    </>
  );
}
