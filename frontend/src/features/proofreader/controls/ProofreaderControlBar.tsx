// The proofreader's transport strip. It owns the page's one audio element and keeps it and the
// shared playback state in step: the element reports its position and play state, and the
// element follows seeks and play/pause asked for by any other view.
import { Pause, Play, RotateCcw, RotateCw } from "lucide-react";
import { type ReactNode, useCallback, useEffect, useRef } from "react";
import type { WaveformPeaksDto } from "@/api/records";
import { MATTER_TAB_RIGHT_VAR } from "@/shared/layout/usePublishedLength";
import {
  CompositeChannelWaveform,
  useAudioSyncActions,
  useAudioSyncSelector,
  useAudioSyncStore,
  type ChannelPeakLayer,
} from "@/features/playback";
import { formatClockMs, formatPlayheadTime, parseIsoMillis } from "../state/editorHelpers";
import { clampJump, effectiveDuration, isChunkedMode, nextPlaybackRate, parseRecordingStartAnswer, tickLabel, ticks } from "./controlBarMath";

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
  peaks?: WaveformPeaksDto | { duration: number; min: ArrayLike<number>; max: ArrayLike<number> } | null;
  channelPeakLayers?: ChannelPeakLayer[] | null;
  onToggleCompositeWaveformLayer?: (channelIndex: number) => void;
  durationHint?: number;
  /** The whole-file overview; a plain seek strip without it. */
  overview?: ReactNode;
  [passThrough: string]: unknown;
}

const isMac = () => typeof navigator !== "undefined" && /Mac|iPhone|iPad|iPod/.test(navigator.userAgent);

function blurActiveEditable(): void {
  const el = document.activeElement as HTMLElement | null;
  if (el && (el.isContentEditable || el.tagName === "INPUT" || el.tagName === "TEXTAREA")) el.blur();
}

const FLAT_BINS = 400;
// The row starts 1.5rem in from the window's edge (its own and the sticky bar's padding): clear
// of the Matter tab's right edge with 0.5rem to spare, and unchanged where there is no tab.
const CLEAR_OF_MATTER_TAB = `max(0px, var(${MATTER_TAB_RIGHT_VAR}, 0px) - 1rem)`;

/** The composite's layers: the channels, else the mix, else a flat line. */
export function controlBarLayers(
  channelLayers: ChannelPeakLayer[] | null | undefined,
  peaks: ProofreaderControlBarProps["peaks"],
  D: number,
): ChannelPeakLayer[] {
  if (channelLayers && channelLayers.length > 0) return channelLayers;
  const base = { color: "#3b82f6", enabled: true, channelIndex: 0, showOnComposite: true, volume: 1 };
  if (peaks && peaks.min && peaks.max) {
    const duration = Number.isFinite(peaks.duration) && peaks.duration > 0 ? peaks.duration : D > 0 ? D : 1;
    return [{ ...base, label: "Mix", duration, min: Float32Array.from(peaks.min), max: Float32Array.from(peaks.max) }];
  }
  return [{ ...base, label: "Waveform", duration: D > 0 ? D : 1, min: new Float32Array(FLAT_BINS).fill(-0.04), max: new Float32Array(FLAT_BINS).fill(0.04) }];
}

/** The composite waveform with the shared playhead, selection and zoom window. */
function BarWaveform({ layers, duration, offset, compact }: { layers: ChannelPeakLayer[]; duration: number; offset: number; compact: boolean }) {
  const actions = useAudioSyncActions();
  const t = useAudioSyncSelector((s) => s.currentTime);
  const selection = useAudioSyncSelector((s) => s.selection);
  const zoom = useAudioSyncSelector((s) => s.waveformZoom);
  const jumpOrigin = useAudioSyncSelector((s) => s.jumpOriginTime);
  const shifted = offset > 0 && selection ? { start: selection.start - offset, end: selection.end - offset } : selection;
  return (
    <CompositeChannelWaveform
      channels={layers}
      currentTime={Math.max(0, t - offset)}
      duration={duration}
      height={compact ? 44 : 88}
      bgColor="#111827"
      displayAmplitudeBoost={compact ? 1.85 : 3.25}
      selection={shifted}
      markerTime={jumpOrigin === null ? null : jumpOrigin - offset}
      windowStartSec={offset > 0 ? 0 : zoom.startSec}
      windowDurationSec={offset > 0 ? undefined : zoom.durationSec}
      onWindowChange={offset > 0 ? undefined : (startSec, durationSec) => actions.setWaveformZoom({ startSec, durationSec }, "controlbar")}
      onSeek={(time) => {
        blurActiveEditable();
        actions.seek(time + offset, "controlbar");
        actions.requestTranscriptScrollToTime(time + offset, "simple-proofreader-control-bar");
      }}
      onSelectionChange={(sel) => actions.setSelection(sel ? { start: sel.start + offset, end: sel.end + offset } : null, "waveform")}
    />
  );
}

/** Re-renders alone with the playhead. */
function PositionText({ duration, baseMs, editable, onEdit }: { duration: number; baseMs: number | null; editable: boolean; onEdit: () => void }) {
  const t = useAudioSyncSelector((s) => s.currentTime);
  return (
    <span
      className="font-mono text-xs tabular-nums text-muted-foreground select-none"
      data-testid="control-bar-position"
      title={editable ? "File position / wall clock when set · double-click to set recording start" : undefined}
      onDoubleClick={editable ? onEdit : undefined}
    >
      {formatClockMs(t)} / {formatClockMs(duration)}
      {baseMs !== null ? ` · ${formatPlayheadTime(t, baseMs)}→${formatPlayheadTime(duration, baseMs)}` : ""}
    </span>
  );
}

function SeekStrip({ duration, onSeek }: { duration: number; onSeek: (t: number) => void }) {
  const t = useAudioSyncSelector((s) => s.currentTime);
  const left = duration > 0 ? Math.min(100, Math.max(0, (t / duration) * 100)) : 0;
  return (
    <div
      className="relative h-5 w-full cursor-pointer rounded bg-[#111827]"
      title="Click to seek audio to this position"
      data-testid="control-bar-overview"
      onClick={(e) => {
        const box = e.currentTarget.getBoundingClientRect();
        if (box.width > 0) onSeek(((e.clientX - box.left) / box.width) * duration);
      }}
    >
      <div className="absolute top-0 bottom-0 w-0.5 bg-sky-400" style={{ left: `${left}%` }} />
    </div>
  );
}

export function ProofreaderControlBar(props: ProofreaderControlBarProps) {
  const {
    compact = false,
    audioSrc,
    filename,
    playbackRate = 1,
    onPlaybackRateChange,
    onAudioRef,
    scheduledStartAt,
    onScheduledStartChange,
    timeOffset,
    onEndedChunk,
    totalDurationSec,
    onBeforePlay,
    onRetranscribeSelection,
    listenTrailEnabled,
    onListenTrailToggle,
    transcriptSaveStatusLine = "",
  } = props;
  const store = useAudioSyncStore();
  const actions = useAudioSyncActions();
  const isPlaying = useAudioSyncSelector((s) => s.isPlaying);
  const sharedDuration = useAudioSyncSelector((s) => s.duration);
  const selection = useAudioSyncSelector((s) => s.selection);
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const pendingPlay = useRef(false);
  const chunked = isChunkedMode(timeOffset, Boolean(onEndedChunk), totalDurationSec);
  const offset = chunked ? (timeOffset ?? 0) : 0;
  const offsetRef = useRef(offset);
  offsetRef.current = offset;
  const D = effectiveDuration({
    totalDurationSec,
    sharedDuration,
    duration: props.duration,
    peaksDuration: props.peaks?.duration,
    layerDurations: (props.channelPeakLayers ?? []).map((l) => l.duration),
  });
  const layers = controlBarLayers(props.channelPeakLayers, props.peaks, D);

  const setAudio = useCallback(
    (el: HTMLAudioElement | null) => {
      audioRef.current = el;
      onAudioRef?.(el);
    },
    [onAudioRef],
  );

  // Durations: the full chunked length, else D once, else the element's own.
  useEffect(() => {
    if (typeof totalDurationSec === "number" && totalDurationSec > 0) actions.registerDuration(totalDurationSec);
    else if (D > 0 && !(store.getSnapshot().duration > 0)) actions.registerDuration(D);
  }, [actions, store, totalDurationSec, D]);

  // The element's events report into the shared state.
  useEffect(() => {
    const el = audioRef.current;
    if (!el) return;
    const onTime = () => actions.setTimeExternal(offsetRef.current + el.currentTime, "controlbar");
    const onPlay = () => actions.setPlaying(true, "controlbar");
    const onPause = () => actions.setPlaying(false, "controlbar");
    const onEnded = () => (onEndedChunk ? onEndedChunk() : actions.setPlaying(false, "controlbar"));
    const onMeta = () => {
      if (!(typeof totalDurationSec === "number" && totalDurationSec > 0) && Number.isFinite(el.duration) && el.duration > 0)
        actions.registerDuration(el.duration);
    };
    el.addEventListener("timeupdate", onTime);
    el.addEventListener("play", onPlay);
    el.addEventListener("pause", onPause);
    el.addEventListener("ended", onEnded);
    el.addEventListener("loadedmetadata", onMeta);
    return () => {
      el.removeEventListener("timeupdate", onTime);
      el.removeEventListener("play", onPlay);
      el.removeEventListener("pause", onPause);
      el.removeEventListener("ended", onEnded);
      el.removeEventListener("loadedmetadata", onMeta);
    };
  }, [actions, audioSrc, onEndedChunk, totalDurationSec]);

  // While playing, the playhead follows the element every frame.
  useEffect(() => {
    if (!isPlaying) return;
    let frame = 0;
    const tick = () => {
      const el = audioRef.current;
      if (el && !el.paused) actions.setTimeExternal(offsetRef.current + el.currentTime, "controlbar-rAF");
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [actions, isPlaying]);

  // Seeks by any view move the element (outside rendering: the playhead changes every frame).
  useEffect(
    () =>
      store.subscribe(() => {
        const el = audioRef.current;
        if (!el) return;
        const target = Math.max(0, store.getSnapshot().currentTime - offsetRef.current);
        if (Math.abs(el.currentTime - target) > 0.1) {
          try {
            el.currentTime = target;
          } catch {
            /* not seekable yet: the next change tries again */
          }
        }
      }),
    [store],
  );

  // Play and pause asked for by the shared state. The state is read when the effect runs, not
  // taken from its render: effects run after the paint, and a Play pressed in between (right as
  // the audio's address arrived) must not be undone by the older render's "not playing".
  useEffect(() => {
    const el = audioRef.current;
    if (!el) return;
    const wanted = store.getSnapshot().isPlaying;
    if (wanted && el.paused && !pendingPlay.current) {
      el.play()?.catch(() => {
        console.warn("[qeb:fe] audio.play() failed, reverting to paused UI");
        actions.pause("controlbar");
      });
    } else if (!wanted && !el.paused) {
      el.pause();
    }
  }, [actions, store, isPlaying, audioSrc]);

  useEffect(() => {
    const el = audioRef.current;
    if (el && Math.abs(el.playbackRate - playbackRate) > 0.001) el.playbackRate = playbackRate;
  }, [playbackRate, audioSrc]);

  const togglePlay = async () => {
    const el = audioRef.current;
    if (isPlaying) {
      actions.pause("controlbar");
      return;
    }
    const from = onBeforePlay?.();
    if (typeof from === "number" && Number.isFinite(from)) actions.seek(from, "controlbar-resume");
    pendingPlay.current = true;
    actions.play("controlbar");
    try {
      await el?.play();
    } catch (error) {
      console.warn("[qeb:fe] control bar play failed", error);
      actions.pause("controlbar");
    } finally {
      pendingPlay.current = false;
    }
  };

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
  const validSelection = selection !== null && Number.isFinite(selection.start) && Number.isFinite(selection.end) && selection.end > selection.start + 0.05;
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
          {/* The layers' peaks span the whole recording (stitched or of the whole file), also
              while the element holds one chunk: drawn on the recording's timeline. */}
          <BarWaveform layers={layers} duration={chunked ? Math.max(...layers.map((l) => l.duration)) : D} offset={0} compact={compact} />
          {!compact && props.onToggleCompositeWaveformLayer && layers.filter((l) => l.enabled).length > 1 && (
            <div className="mt-1 flex flex-wrap items-center gap-1 text-[11px]" title="Show or hide each channel on the composite waveform (playback unchanged)">
              <span className="text-muted-foreground">Layers</span>
              {layers
                .filter((l) => l.enabled)
                .map((l) => {
                  const shown = l.showOnComposite !== false;
                  const label = l.label.length > 10 ? `${l.label.slice(0, 9)}…` : l.label;
                  return (
                    <button
                      key={l.channelIndex}
                      type="button"
                      data-layer-toggle={l.channelIndex}
                      className="rounded border px-1.5"
                      style={{ borderColor: l.color, background: shown ? `${l.color}26` : "transparent" }}
                      title={`${shown ? "Hide" : "Show"} ${l.label} on waveform`}
                      onClick={() => props.onToggleCompositeWaveformLayer?.(l.channelIndex)}
                    >
                      {label}
                    </button>
                  );
                })}
            </div>
          )}
          {!compact && D > 0 && (
            <div className="relative mt-0.5 h-3 text-[10px] text-muted-foreground">
              {ticks(D).map((t) => (
                <span key={t} className="absolute -translate-x-1/2" style={{ left: `${(t / D) * 100}%` }}>
                  {tickLabel(t)}
                </span>
              ))}
            </div>
          )}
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
