// The proofreader's transport strip: file name, save status and saved channel levels, play/pause,
// 10 s jumps, the position and the way back from a jump, speed, listen trail and re-transcription
// of a selection, the recording's wall-clock span; the live level, the composite waveform with
// its selection menu; and the whole-file overview. It owns the page's one audio element
// (useAudioElementSync).
import { Pause, Play, RotateCcw, RotateCw } from "lucide-react";
import { useRef } from "react";
import { MATTER_TAB_RIGHT_VAR } from "@/shared/layout/usePublishedLength";
import { blurActiveEditable } from "@/shared/keyboard/typing";
import { CONTROL_BAR_SCROLL_SOURCE, useAudioSyncActions, useAudioSyncSelector, useAudioSyncStore, type ChannelPeakLayer } from "@/features/playback";
import { parseIsoMillis } from "../state/editorHelpers";
import { JumpOriginChip, RecordingSpan, SavedLevelBars } from "./controlBarChips";
import { LevelChip } from "./controlBarLevel";
import { clampJump, effectiveDuration, isChunkedMode, parseRecordingStartAnswer } from "./controlBarMath";
import { useWaveformMenu, WaveformSelectionMenu } from "./controlBarMenu";
import { ControlBarOverview } from "./controlBarOverview";
import { BarTools } from "./controlBarTools";
import { BarWaveform, type BarPeaks, compositeTimeAt, controlBarLayers, LayerToggles, PositionText, TickLabels } from "./controlBarWaveform";
import { useAudioElementSync } from "./useAudioElementSync";

export { controlBarLayers };

export interface ProofreaderControlBarProps {
  compact?: boolean;
  audioSrc?: string | null;
  /** The one file a range preview plays (the recording's whole file); by default the element's
   *  source unless it holds chunks. */
  previewSrc?: string | null;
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
  /** The audio file's path (the overview's format badge is off; kept for its loader). */
  filePath?: string | null;
  /** Volume steps of the selection menu: the selected channel, and every enabled channel. */
  selectedChannelLabel?: string;
  onAdjustSelectedChannelVolume?: (delta: number) => void;
  onAdjustEnabledChannelsVolume?: (delta: number) => void;
  /** Per-channel levels (0–1) at the playhead from the saved volume analysis. */
  persistedChannelLevels?: number[] | null;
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
  const { setAudio, togglePlay, isPlaying, element } = useAudioElementSync({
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

  // Seeking from a waveform takes the focus out of the transcript, or the next keys would type there.
  const waveformBox = useRef<HTMLDivElement>(null);
  const seekFromOverview = (t: number) => {
    blurActiveEditable();
    waveformBox.current?.focus({ preventScroll: true });
    actions.seek(t, "controlbar-mini-overview");
    actions.requestTranscriptScrollToTime(t, CONTROL_BAR_SCROLL_SOURCE);
  };
  // The layers' peaks span the whole recording (stitched or of the whole file), also while the
  // element holds one chunk: the composite is drawn, and clicked, on the recording's timeline.
  const viewDuration = chunked ? Math.max(...layers.map((l) => l.duration)) : D;
  const waveformMenu = useWaveformMenu((e) => compositeTimeAt(e, { layers, duration: viewDuration, offset: 0, zoom: store.getSnapshot().waveformZoom }));

  const baseMs = parseIsoMillis(scheduledStartAt);
  const hint = `Space · ${isMac() ? "⌘" : "Ctrl"}+Space in text fields`;
  const name = filename || "No file";

  const fullSpan = !compact && baseMs !== null;
  const menuCallbacks = {
    onRetranscribeSelection,
    selectedChannelLabel: props.selectedChannelLabel,
    onAdjustSelectedChannelVolume: props.onAdjustSelectedChannelVolume,
    onAdjustEnabledChannelsVolume: props.onAdjustEnabledChannelsVolume,
  };

  return (
    <div
      className="w-full border-b border-border bg-card px-3 py-2"
      data-app-proofreader-control-bar=""
      data-compact-control-bar={compact ? "true" : "false"}
    >
      {/* Starts clear of the Matter tab at the window's left edge, where the page has one. */}
      {/* A container: on a narrow bar the position and the span take two lines, and the span gives
          way first (the position shows the wall clock as well). */}
      <div className="@container flex items-center gap-2" style={{ paddingLeft: CLEAR_OF_MATTER_TAB }}>
        <div className="min-w-16 max-w-[28%] truncate text-sm font-medium" title={compact ? `${filename || "Transcript"} · ${transcriptSaveStatusLine}` : name}>
          {name}
          {!compact && transcriptSaveStatusLine !== "" && (
            <span className="ml-2 text-xs font-normal text-muted-foreground" title="Transcript save status" data-testid="save-status">
              {transcriptSaveStatusLine}
            </span>
          )}
        </div>
        <SavedLevelBars levels={props.persistedChannelLevels} />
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
        <JumpOriginChip />
        <div className="flex-1" />
        <BarTools
          compact={compact}
          playbackRate={playbackRate}
          onPlaybackRateChange={onPlaybackRateChange}
          listenTrailEnabled={listenTrailEnabled}
          onListenTrailToggle={onListenTrailToggle}
          onRetranscribeSelection={onRetranscribeSelection}
        />
        {fullSpan && <RecordingSpan baseMs={baseMs} duration={D} editable={Boolean(onScheduledStartChange)} onEdit={editStart} />}
        {audioSrc ? (
          // Audio from the file server is another origin: without crossOrigin a routed element
          // plays silence. The page's own scheme answers no CORS request, so its files load plain.
          <audio ref={setAudio} src={audioSrc} preload="metadata" crossOrigin={/^https?:/i.test(audioSrc) ? "anonymous" : undefined} className="hidden" />
        ) : null}
      </div>
      {(audioSrc || D > 0) && (
        <div
          ref={waveformBox}
          className="relative mt-2 outline-none"
          tabIndex={0}
          title="Click to seek · Space toggles play/pause · Ctrl/Cmd + scroll to zoom · Shift + scroll to pan"
          style={{ minHeight: compact ? 52 : 96 }}
          data-testid="control-bar-waveform"
          {...waveformMenu.handlers}
        >
          <BarWaveform layers={layers} duration={viewDuration} offset={0} compact={compact} />
          {!compact && (
            <div className="pointer-events-none absolute top-1 left-1 rounded bg-slate-950/70 px-1">
              <LevelChip audio={element} src={audioSrc} />
            </div>
          )}
          {!compact && props.onToggleCompositeWaveformLayer && <LayerToggles layers={layers} onToggle={props.onToggleCompositeWaveformLayer} />}
          {!compact && D > 0 && <TickLabels duration={D} />}
        </div>
      )}
      {!compact && audioSrc && D > 0 && <ControlBarOverview duration={D} peaks={props.peaks} filePath={props.filePath} onSeek={seekFromOverview} />}
      <WaveformSelectionMenu
        menu={waveformMenu.menu}
        onClose={waveformMenu.close}
        // A chunk's times are not the recording's: without the whole file the bar plays the range itself.
        previewAudio={{ src: props.previewSrc !== undefined ? props.previewSrc : chunked ? null : (audioSrc ?? null), mixPeaks: props.peaks ?? null }}
        callbacks={menuCallbacks}
      />
    </div>
  );
}
