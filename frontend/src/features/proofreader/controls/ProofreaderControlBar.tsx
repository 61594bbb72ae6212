// The proofreader's transport strip: file name and save status, play/pause, 10 s jumps, the
// position, speed, listen trail and re-transcription of a selection, the composite waveform and
// the whole-file overview. It owns the page's one audio element (useAudioElementSync).
import { Pause, Play, RotateCcw, RotateCw } from "lucide-react";
import type { ReactNode } from "react";
import { MATTER_TAB_RIGHT_VAR } from "@/shared/layout/usePublishedLength";
import { blurActiveEditable } from "@/shared/keyboard/typing";
import { useAudioSyncActions, useAudioSyncSelector, useAudioSyncStore, type ChannelPeakLayer } from "@/features/playback";
import { parseIsoMillis } from "../state/editorHelpers";
import { clampJump, effectiveDuration, isChunkedMode, nextPlaybackRate, parseRecordingStartAnswer } from "./controlBarMath";
import { BarWaveform, type BarPeaks, controlBarLayers, LayerToggles, PositionText, SeekStrip, TickLabels } from "./controlBarWaveform";
import { useAudioElementSync } from "./useAudioElementSync";

export { controlBarLayers };

export interface ProofreaderControlBarProps {
  compact?: boolean;
  audioSrc?: string | null;
  filename?: string | null;
  playbackRate?: number;
  onPlaybackRateChange?: (rate: number) => void;
  onAudioRef?: (el: HTMLAudioElement | null) => void;
  scheduledStartAt?: string | null;
  onScheduledStartChange?: (iso: string | null) => void;
  duration?: number | null;
  timeOffset?: number;
  onEndedChunk?: () => void;
  totalDurationSec?: number;
  onBeforePlay?: () => number | undefined;
  onRetranscribeSelection?: (range: { start: number; end: number }) => void;
  listenTrailEnabled?: boolean;
  onListenTrailToggle?: () => void;
  transcriptSaveStatusLine?: string;
  /** Mix peaks; a "Mix" layer when there are no channel layers. */
  peaks?: BarPeaks;
  channelPeakLayers?: ChannelPeakLayer[] | null;
  onToggleCompositeWaveformLayer?: (channelIndex: number) => void;
  durationHint?: number;
  /** The whole-file overview; a plain seek strip without it. */
  overview?: ReactNode;
  [passThrough: string]: unknown;
}

const isMac = () => typeof navigator !== "undefined" && /Mac|iPhone|iPad|iPod/.test(navigator.userAgent);

// The row starts 1.5rem in from the window's edge (its own and the sticky bar's padding): clear
// of the Matter tab's right edge with 0.5rem to spare, and unchanged where there is no tab.
const CLEAR_OF_MATTER_TAB = `max(0px, var(${MATTER_TAB_RIGHT_VAR}, 0px) - 1rem)`;

export function ProofreaderControlBar(props: ProofreaderControlBarProps) {
  const {
    compact = false,
    audioSrc,
    filename,
    playbackRate = 1,
    onPlaybackRateChange,
    scheduledStartAt,
    onScheduledStartChange,
    timeOffset,
    onEndedChunk,
    totalDurationSec,
    onRetranscribeSelection,
    listenTrailEnabled,
    onListenTrailToggle,
    transcriptSaveStatusLine = "",
  } = props;
  const store = useAudioSyncStore();
  const actions = useAudioSyncActions();
  const sharedDuration = useAudioSyncSelector((s) => s.duration);
  const chunked = isChunkedMode(timeOffset, Boolean(onEndedChunk), totalDurationSec);
  const offset = chunked ? (timeOffset ?? 0) : 0;
  const D = effectiveDuration({
    totalDurationSec,
    sharedDuration,
    duration: props.duration,
    peaksDuration: props.peaks?.duration,
    layerDurations: (props.channelPeakLayers ?? []).map((l) => l.duration),
  });
  const layers = controlBarLayers(props.channelPeakLayers, props.peaks, D);
  const { setAudio, togglePlay, isPlaying } = useAudioElementSync({
    offset,
    duration: D,
    audioSrc,
    playbackRate,
    totalDurationSec,
    onAudioRef: props.onAudioRef,
    onEndedChunk,
    onBeforePlay: props.onBeforePlay,
  });

  const jump = (delta: number) => actions.seek(clampJump(store.getSnapshot().currentTime, delta, D), "controlbar");

  const editStart = () => {
    if (!onScheduledStartChange) return;
    const answer = window.prompt("Enter recording start time (YYYY-MM-DD HH:MM:SS):", scheduledStartAt ?? "");
    if (answer === null) return;
    const parsed = parseRecordingStartAnswer(answer);
    if (parsed === "invalid") {
      window.alert("Invalid date format. Use YYYY-MM-DD HH:MM:SS");
      return;
    }
    onScheduledStartChange(parsed);
  };

  const seekFromWaveform = (t: number) => {
    blurActiveEditable();
    actions.seek(t, "controlbar-mini-overview");
    actions.requestTranscriptScrollToTime(t, "simple-proofreader-control-bar");
  };

  const baseMs = parseIsoMillis(scheduledStartAt);
  const hint = `Space · ${isMac() ? "⌘" : "Ctrl"}+Space in text fields`;
  const name = filename || "No file";

  return (
    <div
      className="w-full border-b border-border bg-card px-3 py-2"
      data-app-proofreader-control-bar=""
      data-compact-control-bar={compact ? "true" : "false"}
    >
      {/* Starts clear of the Matter tab at the window's left edge, where the page has one. */}
      <div className="flex items-center gap-2" style={{ paddingLeft: CLEAR_OF_MATTER_TAB }}>
        <div className="min-w-0 max-w-[28%] truncate text-sm font-medium" title={compact ? `${filename || "Transcript"} · ${transcriptSaveStatusLine}` : name}>
          {name}
          {!compact && transcriptSaveStatusLine !== "" && (
            <span className="ml-2 text-xs font-normal text-muted-foreground" title="Transcript save status" data-testid="save-status">
              {transcriptSaveStatusLine}
            </span>
          )}
        </div>
        <button type="button" className="rounded p-1 hover:bg-muted" title="Skip back 10s (Left Arrow)" onClick={() => jump(-10)}>
          <RotateCcw className="size-4" />
        </button>
        <button
          type="button"
          className="rounded-full bg-primary p-2 text-primary-foreground hover:opacity-90"
          title={isPlaying ? `Pause (${hint})` : `Play (${hint})`}
          aria-label={isPlaying ? "Pause" : "Play"}
          onClick={() => void togglePlay()}
        >
          {isPlaying ? <Pause className="size-4" /> : <Play className="size-4" />}
        </button>
        <button type="button" className="rounded p-1 hover:bg-muted" title="Skip forward 10s (Right Arrow)" onClick={() => jump(10)}>
          <RotateCw className="size-4" />
        </button>
        <PositionText duration={D} baseMs={baseMs} editable={Boolean(onScheduledStartChange)} onEdit={editStart} />
        <div className="flex-1" />
        <BarTools
          compact={compact}
          playbackRate={playbackRate}
          onPlaybackRateChange={onPlaybackRateChange}
          listenTrailEnabled={listenTrailEnabled}
          onListenTrailToggle={onListenTrailToggle}
          onRetranscribeSelection={onRetranscribeSelection}
        />
        {audioSrc ? (
          // Audio from the file server is another origin: without crossOrigin a routed element
          // plays silence. The page's own scheme answers no CORS request, so its files load plain.
          <audio ref={setAudio} src={audioSrc} preload="metadata" crossOrigin={/^https?:/i.test(audioSrc) ? "anonymous" : undefined} className="hidden" />
        ) : null}
      </div>
      {(audioSrc || D > 0) && (
        <div
          className="mt-2"
          tabIndex={0}
          title="Click to seek · Space toggles play/pause · Ctrl/Cmd + scroll to zoom · Shift + scroll to pan"
          style={{ minHeight: compact ? 52 : 96 }}
          data-testid="control-bar-waveform"
        >
          <BarWaveform layers={layers} duration={chunked ? Math.max(...layers.map((l) => l.duration)) : D} offset={offset} compact={compact} />
          {!compact && props.onToggleCompositeWaveformLayer && <LayerToggles layers={layers} onToggle={props.onToggleCompositeWaveformLayer} />}
          {!compact && D > 0 && <TickLabels duration={D} />}
        </div>
      )}
      {!compact && audioSrc && D > 0 && (
        <div className="mt-1" title="Sky box = transcript-visible zoom window · ^ = audio playhead · drag to move window">
          {props.overview ?? <SeekStrip duration={D} onSeek={seekFromWaveform} />}
        </div>
      )}
    </div>
  );
}

type BarToolsProps = Pick<
  ProofreaderControlBarProps,
  "compact" | "playbackRate" | "onPlaybackRateChange" | "listenTrailEnabled" | "onListenTrailToggle" | "onRetranscribeSelection"
> & { playbackRate: number };

/** Speed, listen trail and re-transcription of the selection (re-renders alone with the selection). */
function BarTools({ compact, playbackRate, onPlaybackRateChange, listenTrailEnabled, onListenTrailToggle, onRetranscribeSelection }: BarToolsProps) {
  const selection = useAudioSyncSelector((s) => s.selection);
  const validSelection = selection !== null && Number.isFinite(selection.start) && Number.isFinite(selection.end) && selection.end > selection.start + 0.05;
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
      {!compact && validSelection && onRetranscribeSelection && (
        <button
          type="button"
          className="rounded px-2 py-0.5 text-xs hover:bg-muted"
          title="Re-transcribe current selection (respects enabled channels when deciding what to replace)"
          onClick={() => onRetranscribeSelection({ start: selection.start, end: selection.end })}
        >
          Re-transcribe selection
        </button>
      )}
    </>
  );
}
