// The strip that stays at the top of the proofreader: the control bar, and for multi-channel
// recordings a fader and an on/off button per channel and the collapsible "Mixer" section with
// the multi-channel controller. It prepares what the waveform views need (the composite's layers,
// fetching peaks of channels that have none stored; the peak diagnostics; the saved levels at the
// playhead; the current chunk's time offset) and owns the transport keys outside text fields.

import { useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { useDesktopApi } from "@/api/NativeContext";
import type { AudioChunkRow, WaveformPeaksDto } from "@/api/records";
import { isTypingTarget } from "@/shared/keyboard/typing";
import { usePublishedLength } from "@/shared/layout/usePublishedLength";
import { decodeChannelFor, isTrmPath } from "../audioPaths";
import { useAudioSyncSelector, useAudioSyncStore } from "../audioSync";
import { channelLaneColor } from "../channelColors";
import {
  channelGain,
  toPeakArrays,
  type ChannelConfigEntry,
  type ChannelFiles,
  type ChannelPeakArrays,
  type ChannelVolumeSeries,
} from "../channelConfig";
import { buildChunkTimeline, mixChunkOffsetAt } from "../chunkTimeline";
import { MultiChannel, type FirstWords, type MultiChannelTranscript } from "../MultiChannel";
import { buildPeakDiagnostics, type PeakDiagnosticsReport, type PeakFetchResult } from "../waveform/peakDiagnostics";
import type { ChannelPeakLayer } from "../waveform/waveformMath";
import {
  MIXER_PEAK_BINS,
  adjustEnabledVolumes,
  adjustSelectedVolume,
  buildLayers,
  controlBarFilePath,
  isMultiChannel,
  levelBasis,
  mergePeaks,
  savedLevelsAtBin,
  selectedChannel,
  seriesBinAt,
} from "./mixerModel";

export const STICKY_HEIGHT_VAR = "--proofreader-sticky-height";
const CONTROLS_HEIGHT_VAR = "--proofreader-controls-height";
// The open Mixer scrolls inside itself rather than push the transcript out of a short window: it
// takes at most what the window has left under the top bar and the controls, less room for the
// Mixer's own header and a few lines of the transcript (and never less than a lane or two).
const MIXER_MAX_HEIGHT = `max(7rem, min(520px, 100vh - var(--app-navbar-height, 0px) - var(${CONTROLS_HEIGHT_VAR}, 0px) - 15rem))`;

/** What the bar hands to the control bar besides the forwarded properties. */
export interface MixerControlBarProps {
  compact: boolean;
  duration: number;
  durationHint: number;
  peaks: WaveformPeaksDto | null;
  filePath: string | null;
  channelPeakLayers: ChannelPeakLayer[] | null;
  onToggleCompositeWaveformLayer?: (channelIndex: number) => void;
  timeOffset: number;
  selectedChannelLabel?: string;
  onAdjustSelectedChannelVolume?: (delta: number) => void;
  onAdjustEnabledChannelsVolume?: (delta: number) => void;
  persistedChannelLevels: number[] | null;
}

export interface StickyMixerTranscript extends MultiChannelTranscript {
  filename?: string | null;
  sourceFilePath?: string | null;
}

export interface StickyMixerBarProps {
  compactBar?: boolean;
  /** Draws the control bar from the forwarded and prepared properties. */
  renderControlBar?: (props: MixerControlBarProps & ControlBarPassThrough) => ReactNode;
  duration?: number;
  channelConfig: ChannelConfigEntry[];
  onChannelConfigChange: (list: ChannelConfigEntry[]) => void;
  channelFiles: ChannelFiles;
  channelPeaks?: ChannelPeakArrays | null;
  peaks?: WaveformPeaksDto | null;
  firstWordsByChannel?: Record<number, FirstWords>;
  transcript?: StickyMixerTranscript | null;
  initialChannelConfig?: ChannelConfigEntry[] | null;
  audioChunks?: AudioChunkRow[] | null;
  audioRef: RefObject<HTMLAudioElement | null>;
  timeOffset?: number;
  mixerExpanded?: boolean;
  onMixerExpandedChange?: (open: boolean) => void;
  commandPaletteOpen?: boolean;
  onChannelLevelsChange?: (levels: number[], at: { globalTime: number; playing: boolean }) => void;
  onChannelVolumeCommit?: (c: { channelIndex: number; fromVolume: number; toVolume: number; deltaPercent: number }) => void;
  channelVolumeSeries?: ChannelVolumeSeries[] | null;
  volumeHintDurationSec?: number;
  onCompositeWaveformDebug?: (report: PeakDiagnosticsReport) => void;
  // Forwarded to the control bar.
  filename?: string | null;
  playbackRate?: number;
  onPlaybackRateChange?: (rate: number) => void;
  totalDurationSec?: number;
  passThrough?: Record<string, unknown>;
}

export interface ControlBarPassThrough {
  filename?: string | null;
  playbackRate?: number;
  onPlaybackRateChange?: (rate: number) => void;
  totalDurationSec?: number;
  [key: string]: unknown;
}

const EMPTY_PEAKS: ChannelPeakArrays = {};

export function StickyMixerBar(props: StickyMixerBarProps) {
  const {
    compactBar = false,
    renderControlBar,
    duration = 0,
    channelConfig,
    onChannelConfigChange,
    channelFiles,
    channelPeaks,
    peaks = null,
    firstWordsByChannel,
    transcript = null,
    initialChannelConfig = null,
    audioChunks = null,
    audioRef,
    timeOffset = 0,
    mixerExpanded,
    onMixerExpandedChange,
    commandPaletteOpen = false,
    onChannelLevelsChange,
    onChannelVolumeCommit,
    channelVolumeSeries = null,
    volumeHintDurationSec = 0,
    onCompositeWaveformDebug,
    filename,
    playbackRate = 1,
    onPlaybackRateChange,
    totalDurationSec = 0,
    passThrough,
  } = props;
  const api = useDesktopApi();
  const store = useAudioSyncStore();
  const barRef = useRef<HTMLDivElement>(null);
  const controlsRef = useRef<HTMLDivElement>(null);
  const transcriptId = transcript?.id ?? null;
  const multi = isMultiChannel(channelFiles, channelConfig);

  const [ownOpen, setOwnOpen] = useState(false);
  const open = typeof mixerExpanded === "boolean" ? mixerExpanded : ownOpen;
  const setOpen = (v: boolean) => {
    if (typeof mixerExpanded !== "boolean") setOwnOpen(v);
    onMixerExpandedChange?.(v);
  };

  // Per transcript: client peaks, fetch results, hidden layers.
  const [client, setClient] = useState<{ id: string | null; peaks: ChannelPeakArrays; results: Record<number, PeakFetchResult>; hidden: Record<number, boolean> }>(
    { id: transcriptId, peaks: {}, results: {}, hidden: {} },
  );
  const perTranscript = client.id === transcriptId ? client : { id: transcriptId, peaks: {}, results: {}, hidden: {} };
  useEffect(() => {
    if (client.id !== transcriptId) setClient({ id: transcriptId, peaks: {}, results: {}, hidden: {} });
  }, [client.id, transcriptId]);

  const stored = channelPeaks ?? EMPTY_PEAKS;
  // The fetch is keyed on what decides it (channel, path, stored or not), never on volumes,
  // labels or flags: moving a fader must not start whole-file decodes.
  const wanted = useMemo(() => {
    if (!multi) return [];
    return channelConfig
      .map((e) => ({ index: e.index, path: (e.path ?? "").trim() }))
      .filter((e) => e.path !== "" && !(stored[e.index] && stored[e.index]!.min.length > 0));
  }, [multi, channelConfig, stored]);
  const fetchKey = multi && channelConfig.length > 0 ? JSON.stringify(wanted) : "";

  useEffect(() => {
    if (!fetchKey) return;
    const todo = JSON.parse(fetchKey) as { index: number; path: string }[];
    let current = true;
    if (todo.length === 0) {
      setClient((c) => (c.id === transcriptId ? { ...c, peaks: {} } : c));
      return;
    }
    void Promise.all(
      todo.map(async ({ index, path }) => {
        try {
          const reply = await api.computeWaveformPeaksForChannel(path, decodeChannelFor(path, index), MIXER_PEAK_BINS);
          const arrays = toPeakArrays(reply);
          if (!arrays || arrays.min.length === 0 || arrays.max.length === 0) return { index, error: "decode returned no bins" };
          return { index, peaks: arrays };
        } catch (e) {
          return { index, error: e instanceof Error ? e.message : String(e) };
        }
      }),
    ).then((replies) => {
      if (!current) return;
      const peaksByChannel: ChannelPeakArrays = {};
      const results: Record<number, PeakFetchResult> = {};
      for (const r of replies) {
        if ("peaks" in r && r.peaks) {
          peaksByChannel[r.index] = r.peaks;
          results[r.index] = { ok: true };
        } else results[r.index] = { ok: false, error: r.error };
      }
      setClient((c) => (c.id === transcriptId ? { ...c, peaks: peaksByChannel, results: { ...c.results, ...results } } : c));
    });
    return () => {
      current = false;
    };
  }, [fetchKey, api, transcriptId]);

  const merged = useMemo(() => mergePeaks(stored, perTranscript.peaks), [stored, perTranscript.peaks]);
  // The lanes of the mixer show these peaks rather than decoding the same files again.
  const laneErrors = useMemo(() => {
    const out: Record<number, string> = {};
    for (const [k, r] of Object.entries(perTranscript.results)) if (!r.ok && !merged[Number(k)]) out[Number(k)] = r.error ?? "failed";
    return out;
  }, [perTranscript.results, merged]);
  const previousLayers = useRef<ChannelPeakLayer[] | null>(null);
  const layers = useMemo(() => {
    const next = buildLayers(channelConfig, merged, perTranscript.hidden, previousLayers.current);
    previousLayers.current = next;
    return next;
  }, [channelConfig, merged, perTranscript.hidden]);

  const mixArrays = useMemo(() => (peaks ? toPeakArrays(peaks) : null), [peaks]);
  const report = useMemo(
    () =>
      buildPeakDiagnostics({
        transcriptId,
        filename: transcript?.filename ?? filename ?? null,
        hasMultiChannel: multi,
        channelConfig,
        precomputedByChannel: stored,
        fetchedChannelPeaks: perTranscript.peaks,
        mergedPeaksByChannel: merged,
        peakFetchByChannel: perTranscript.results,
        channelPeakLayers: layers,
        peaksMix: mixArrays,
        channelVolumeSeries,
      }),
    [transcriptId, transcript?.filename, filename, multi, channelConfig, stored, perTranscript.peaks, merged, perTranscript.results, layers, mixArrays, channelVolumeSeries],
  );
  const debug = useRef(onCompositeWaveformDebug);
  debug.current = onCompositeWaveformDebug;
  useEffect(() => debug.current?.(report), [report]);

  // Saved levels: only the series bin under the playhead is read per frame; the levels follow it.
  const basis = levelBasis(volumeHintDurationSec, duration, totalDurationSec);
  const bin = useAudioSyncSelector((v) => seriesBinAt(channelVolumeSeries, v.currentTime, basis));
  const persistedChannelLevels = useMemo(
    () => (bin === null || !channelVolumeSeries ? null : savedLevelsAtBin(channelVolumeSeries, bin)),
    [bin, channelVolumeSeries],
  );

  const timeline = useMemo(() => buildChunkTimeline(audioChunks), [audioChunks]);
  const chunkOffset = useAudioSyncSelector((v) => mixChunkOffsetAt(timeline, v.currentTime));
  const offset = chunkOffset ?? timeOffset;

  // The published height, for views that place themselves under the bar; and the height of its
  // controls, which the open Mixer leaves room under so the transcript stays in view.
  usePublishedLength(barRef, STICKY_HEIGHT_VAR);
  usePublishedLength(controlsRef, CONTROLS_HEIGHT_VAR);

  // Keys outside text fields. Values are read through a ref so one listener serves throughout.
  const keyState = useRef({ channelConfig, onChannelConfigChange, commandPaletteOpen, duration, totalDurationSec, playbackRate, onPlaybackRateChange, filename, transcript });
  keyState.current = { channelConfig, onChannelConfigChange, commandPaletteOpen, duration, totalDurationSec, playbackRate, onPlaybackRateChange, filename, transcript };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keyState.current;
      const { actions } = store;
      const { currentTime: t, isPlaying } = store.getSnapshot();
      const mod = e.ctrlKey || e.metaKey;
      const toggle = (tag: string) => (isPlaying ? actions.pause(tag) : actions.play(tag));
      if (e.code === "Space" || e.key === " ") {
        // Cmd/Ctrl+Space, like J/K/L, belongs to the page's hotkeys (one owner per key).
        if (e.repeat || mod) return;
        if (e.altKey || k.commandPaletteOpen || spaceBelongsToFocus()) return;
        e.preventDefault();
        toggle("space");
        return;
      }
      if (isTypingTarget(e.target)) return;
      if (mod && e.key.toLowerCase() === "k") return;
      if (e.repeat) return;
      const key = e.key.toLowerCase();
      if (mod && e.key === "/") {
        e.preventDefault();
        actions.seek(e.shiftKey ? t + 2 : Math.max(0, t - 2), "keyboard");
        return;
      }
      if (mod && e.key === "?") {
        e.preventDefault();
        actions.seek(Math.max(0, t + 2), "keyboard");
        return;
      }
      if (mod && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
        if (!k.onPlaybackRateChange) return;
        e.preventDefault();
        const next = Math.round((k.playbackRate + (e.key === "ArrowUp" ? 0.1 : -0.1)) * 10) / 10;
        k.onPlaybackRateChange(Math.min(3, Math.max(0.5, next)));
        return;
      }
      if (mod && e.shiftKey && key === "m") {
        const name = k.filename ?? k.transcript?.filename ?? "";
        if (!isTrmPath(name) || k.channelConfig.length === 0) return;
        e.preventDefault();
        const sel = selectedChannel(k.channelConfig)!;
        k.onChannelConfigChange(k.channelConfig.map((c) => (c === sel ? { ...c, enabled: !c.enabled } : c)));
        return;
      }
      const digit = /^Digit([1-4])$/.exec(e.code);
      if (digit && !mod) {
        const index = Number(digit[1]) - 1;
        if (index >= k.channelConfig.length) return;
        if (e.altKey) {
          e.preventDefault();
          k.onChannelConfigChange(k.channelConfig.map((c, i) => ({ ...c, enabled: i === index })));
        } else if (e.shiftKey) {
          e.preventDefault();
          k.onChannelConfigChange(k.channelConfig.map((c, i) => (i === index ? { ...c, enabled: !c.enabled } : c)));
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);

  // Fader gestures: the volume when a gesture began, per channel.
  const gestures = useRef(new Map<number, number>());
  const beginGesture = (e: ChannelConfigEntry) => {
    if (!gestures.current.has(e.index)) gestures.current.set(e.index, e.volume);
  };
  const endGesture = (e: ChannelConfigEntry, value: number) => {
    if (!gestures.current.has(e.index)) return;
    const start = gestures.current.get(e.index)!;
    gestures.current.delete(e.index);
    const from = Number.isFinite(start) ? start : 1;
    const to = Number.isFinite(value) ? value : from;
    const deltaPercent = Math.abs(to - from) * 100;
    if (deltaPercent >= 0.1) onChannelVolumeCommit?.({ channelIndex: e.index, fromVolume: from, toVolume: to, deltaPercent });
  };
  const setVolume = (index: number, volume: number) =>
    onChannelConfigChange(channelConfig.map((c) => (c.index === index ? { ...c, volume: Math.min(2, Math.max(0, volume)) } : c)));
  const toggleChannel = (index: number) =>
    onChannelConfigChange(channelConfig.map((c) => (c.index === index ? { ...c, enabled: !c.enabled } : c)));

  const sel = selectedChannel(channelConfig);
  const controlBarProps: MixerControlBarProps & ControlBarPassThrough = {
    ...passThrough,
    filename,
    playbackRate,
    onPlaybackRateChange,
    totalDurationSec,
    compact: compactBar,
    duration,
    durationHint: duration,
    peaks,
    filePath: controlBarFilePath(channelFiles, transcript),
    channelPeakLayers: layers,
    onToggleCompositeWaveformLayer:
      multi && layers
        ? (ch: number) => setClient((c) => (c.id === transcriptId ? { ...c, hidden: { ...c.hidden, [ch]: !c.hidden[ch] } } : c))
        : undefined,
    timeOffset: offset,
    persistedChannelLevels,
    ...(multi
      ? {
          selectedChannelLabel: sel?.label,
          onAdjustSelectedChannelVolume: (d: number) => onChannelConfigChange(adjustSelectedVolume(channelConfig, d)),
          onAdjustEnabledChannelsVolume: (d: number) => onChannelConfigChange(adjustEnabledVolumes(channelConfig, d)),
        }
      : {}),
  };

  const levelsHandler = useRef(onChannelLevelsChange);
  levelsHandler.current = onChannelLevelsChange;
  const onLevels = useMemo(
    () =>
      onChannelLevelsChange
        ? (levels: number[]) => {
            const s = store.getSnapshot();
            levelsHandler.current?.(levels, { globalTime: s.currentTime, playing: s.isPlaying });
          }
        : undefined,
    // only whether a handler exists matters; the latest one is read through the ref
    [!!onChannelLevelsChange, store], // eslint-disable-line react-hooks/exhaustive-deps
  );

  return (
    <div
      ref={barRef}
      data-app-sticky-proofreader-bar
      data-compact-bar={compactBar ? "true" : "false"}
      className="sticky z-30 border-b border-slate-800 bg-slate-950 px-3 py-2 text-slate-200"
      style={{ top: "var(--app-navbar-height, 0)" }}
    >
      <div ref={controlsRef} className="flex items-stretch gap-3">
        <div className="min-w-0 flex-1">{renderControlBar?.(controlBarProps)}</div>
        {multi && channelConfig.length > 0 && !compactBar && (
          <div className="flex shrink-0 flex-col gap-1" data-fader-strip>
            <div className="flex gap-1">
              {channelConfig.map((e) => {
                const colour = channelLaneColor(e.index);
                const volume = channelGain(e.volume);
                const level = persistedChannelLevels?.[e.index];
                return (
                  <div key={e.index} className="relative h-24 w-7" data-fader={e.index}>
                    <div className="absolute inset-y-0 left-1/2 w-1 -translate-x-1/2 rounded bg-[#111827]" />
                    {typeof level === "number" && (
                      <div
                        className="absolute bottom-0 left-[6px] w-[3px] rounded bg-[#38bdf8cc]"
                        style={{ height: `${Math.max(2, Math.min(100, level * 100))}%` }}
                        title="Relative level from saved channel volume analysis at this time"
                      />
                    )}
                    <div
                      className="absolute bottom-0 left-1/2 w-1 -translate-x-1/2 rounded"
                      style={{
                        height: `${Math.min(100, Math.max(0, (volume / 2) * 100))}%`,
                        background: `linear-gradient(to top, ${colour}dd, ${colour}55)`,
                      }}
                    />
                    {[0, 0.5, 1, 1.5, 2].map((v) => (
                      <div
                        key={v}
                        className="absolute right-0"
                        style={{
                          bottom: `${(v / 2) * 100}%`,
                          width: v === 1 ? 6 : 4,
                          height: v === 1 ? 2 : 1,
                          background: v === 1 ? "#fef3c7b3" : "#a8a29e99",
                        }}
                      />
                    ))}
                    <input
                      type="range"
                      min={0}
                      max={2}
                      step={0.01}
                      value={volume}
                      aria-label={`Volume for ${e.label}`}
                      title={`${e.label} (${Math.round(volume * 100)}%)`}
                      className="absolute inset-0 h-full w-full cursor-pointer opacity-0"
                      style={{ writingMode: "vertical-lr", direction: "rtl" }}
                      onMouseDown={() => beginGesture(e)}
                      onTouchStart={() => beginGesture(e)}
                      onFocus={() => beginGesture(e)}
                      onChange={(ev) => {
                        beginGesture(e);
                        setVolume(e.index, Number(ev.target.value));
                      }}
                      onMouseUp={(ev) => endGesture(e, Number((ev.target as HTMLInputElement).value))}
                      onTouchEnd={(ev) => endGesture(e, Number((ev.target as HTMLInputElement).value))}
                      onKeyUp={(ev) => {
                        if (["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Enter"].includes(ev.key)) {
                          endGesture(e, Number((ev.target as HTMLInputElement).value));
                        }
                      }}
                    />
                  </div>
                );
              })}
            </div>
            <div className="flex gap-1">
              {channelConfig.map((e) => (
                <button
                  key={e.index}
                  type="button"
                  title={`${e.label} (Ch ${e.index + 1})`}
                  aria-pressed={e.enabled}
                  onClick={() => toggleChannel(e.index)}
                  className={`max-w-28 truncate rounded border-l-[3px] px-1 text-[10px] ${e.enabled ? "bg-slate-700 text-slate-100" : "bg-slate-900 text-slate-500"}`}
                  style={{ borderLeftColor: channelLaneColor(e.index) }}
                >
                  {e.label} Ch {e.index + 1}
                </button>
              ))}
            </div>
          </div>
        )}
      </div>
      {multi && (
        <div className="mt-2">
          <button
            type="button"
            aria-expanded={open}
            onClick={() => setOpen(!open)}
            className="flex w-full items-center gap-2 rounded px-1 py-1 text-left text-sm hover:bg-slate-800"
          >
            {open ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
            <span className="font-semibold">Mixer</span>
            <span className="text-xs text-slate-400">Multi-channel mix, levels &amp; waveforms</span>
          </button>
          {/* Kept mounted while closed, so the channel players keep playing. */}
          <div hidden={!open} className="overflow-y-auto" style={{ maxHeight: MIXER_MAX_HEIGHT }} data-mixer-section>
            <MultiChannel
              transcript={transcript}
              channelFiles={channelFiles}
              audioRef={audioRef}
              onChannelConfigChange={onChannelConfigChange}
              duration={duration > 0 ? duration : totalDurationSec > 0 ? totalDurationSec : 0}
              initialChannelConfig={initialChannelConfig}
              channelPeaks={merged}
              fetchLanePeaks={!fetchKey}
              lanePeakErrors={laneErrors}
              firstWordsByChannel={firstWordsByChannel}
              channelConfig={channelConfig}
              audioChunks={audioChunks}
              onChannelLevelsChange={onLevels}
            />
          </div>
        </div>
      )}
    </div>
  );
}

/** Space stays with a focused control, text field or the plain transcript view. */
function spaceBelongsToFocus(): boolean {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement)) return false;
  if (el.closest('[data-proofreader-plain-transcript="true"]')) return true;
  if (el.isContentEditable) return true;
  return ["INPUT", "SELECT", "BUTTON", "TEXTAREA"].includes(el.tagName);
}
