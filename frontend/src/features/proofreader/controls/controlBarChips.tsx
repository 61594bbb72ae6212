// The small parts of the control bar's first row: the chip that returns to where a jump began,
// the wall-clock span of the recording, and the saved per-channel levels at the playhead.
import { channelColor, useAudioSyncActions, useAudioSyncSelector } from "@/features/playback";
import { formatClockMs, formatPlayheadTime } from "../state/editorHelpers";

/** "↩ 00:01:02.500": click returns to where the last jump began, right click forgets it. */
export function JumpOriginChip() {
  const origin = useAudioSyncSelector((s) => s.jumpOriginTime);
  const { returnToJumpOrigin, clearJumpOrigin } = useAudioSyncActions();
  if (origin === null || !Number.isFinite(origin)) return null;
  const at = formatClockMs(origin);
  return (
    <button
      type="button"
      className="shrink-0 rounded border border-violet-400/50 whitespace-nowrap bg-violet-500/10 px-1.5 font-mono text-[11px] text-violet-200 hover:bg-violet-500/20"
      title={`Return to ${at} (⌘/Ctrl+Shift+J). Right-click to dismiss.`}
      data-jump-origin-chip=""
      onClick={returnToJumpOrigin}
      onContextMenu={(e) => {
        e.preventDefault();
        clearJumpOrigin();
      }}
    >
      ↩ {at}
    </button>
  );
}

/** The recording's date, numeric day, short month and year, in the local zone. */
export const recordingDate = (baseMs: number) => new Date(baseMs).toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });

/** "5 Mar 2026 · 09:00:00.000–09:02:00.000": the wall-clock span of the recording. */
export function RecordingSpan({ baseMs, duration, editable, onEdit }: { baseMs: number; duration: number; editable: boolean; onEdit: () => void }) {
  return (
    <span
      className="hidden shrink-0 flex-col font-mono text-[11px] leading-tight whitespace-nowrap text-muted-foreground select-none @5xl:flex @7xl:flex-row"
      data-recording-span=""
      title={editable ? "Session · wall span of recording · double-click to edit start" : undefined}
      onDoubleClick={editable ? onEdit : undefined}
    >
      <span>{recordingDate(baseMs)}</span>
      <span className="whitespace-pre">{` · ${formatPlayheadTime(0, baseMs)}–${formatPlayheadTime(duration, baseMs)}`}</span>
    </span>
  );
}

const LEVEL_BOX_PX = 14;

/** Bar heights in pixels for the saved levels: at most 8, at least 2 px above 0.03. */
export function savedLevelHeights(levels: readonly number[]): number[] {
  return levels.slice(0, 8).map((raw) => {
    const v = Math.min(1, Math.max(0, Number.isFinite(raw) ? raw : 0));
    return v > 0.03 ? Math.max(2, v * LEVEL_BOX_PX) : v * LEVEL_BOX_PX;
  });
}

export function SavedLevelBars({ levels }: { levels: readonly number[] | null | undefined }) {
  if (!levels || levels.length < 2) return null;
  return (
    <span
      className="ml-2 inline-flex shrink-0 items-end gap-px align-middle"
      style={{ height: LEVEL_BOX_PX }}
      title="Per-channel level from saved volume analysis (approximate at playhead)"
      data-saved-levels=""
    >
      {savedLevelHeights(levels).map((h, i) => (
        <span key={i} className="inline-block w-1 rounded-sm" style={{ height: h, background: channelColor(i % 4) }} />
      ))}
    </span>
  );
}
