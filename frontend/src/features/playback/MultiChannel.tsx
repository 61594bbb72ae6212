// Per-channel listening on top of the page's one main audio element, in one of two modes:
// - split recordings (channel files listed): one extra element per channel file, heard on top of
//   the main element and kept in step with it, also across time chunks of long recordings;
// - a recorder file without channel files: the main element itself is routed through a channel
//   splitter, one gain and one level analyser per channel.
// It renders the "Multi-Channel Audio" panel and reports every change of the channel list.
//
// What deliberately goes beyond the bare rules: the list's on/off and volume reach the gains and
// elements whenever the list changes (so the mixer bar's faders are heard at once); channel
// elements follow the main element's playback rate; the graph is kept for the main element's life
// (an element can be routed only once, so rebuilding on a record refresh would silence it); the
// channel count comes from the probe, never from decoding the whole file in the page; elements
// are keyed on the transcript id and the channel paths, not on every record refresh.

import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { ChevronDown, ChevronRight, Pencil, Power, VolumeX } from "lucide-react";
import { useDesktopApi, useFileUrls } from "@/api/NativeContext";
import type { AudioChunkRow } from "@/api/records";
import { ChannelLane } from "./waveform/ChannelLane";
import { baseName, isTrmPath } from "./audioPaths";
import { useAudioSyncActions, useAudioSyncStore } from "./audioSync";
import { channelLaneColor } from "./channelColors";
import {
  newChannelEntry,
  overlayChannelConfig,
  restoreChannelConfig,
  sameChannelConfig,
  type ChannelConfigEntry,
  type ChannelFiles,
  type ChannelPeakArrays,
} from "./channelConfig";
import { useChunkTimeline } from "./chunkTimeline";
import { mediaElementGraph } from "./mediaGraph";
import { releaseElement, useMediaPlatform } from "./mediaPlatform";

export const DEFAULT_TRM_CHANNELS = 4;
export const LEVEL_REPORT_PLAYING_MS = 48;
export const LEVEL_REPORT_PAUSED_MS = 180;
export const CHUNK_DRIFT_SEC = 0.15;

export interface FirstWords {
  text: string;
  start: number;
}

export interface MultiChannelTranscript {
  id: string;
  channelFiles?: string | null;
  fileUrl?: string | null;
}

export interface MultiChannelProps {
  transcript: MultiChannelTranscript | null;
  channelFiles: ChannelFiles;
  audioRef: RefObject<HTMLAudioElement | null>;
  onChannelConfigChange?: (list: ChannelConfigEntry[]) => void;
  duration?: number;
  initialChannelConfig?: ChannelConfigEntry[] | null;
  channelPeaks?: ChannelPeakArrays | null;
  firstWordsByChannel?: Record<number, FirstWords>;
  channelConfig?: ChannelConfigEntry[] | null;
  audioChunks?: AudioChunkRow[] | null;
  onChannelLevelsChange?: (levels: number[]) => void;
  /** false when the host fetches the lanes' missing peaks itself and passes them as channelPeaks. */
  fetchLanePeaks?: boolean;
  /** The host's fetch failures per channel, shown on the lanes. */
  lanePeakErrors?: Record<number, string>;
  /** Only the sound: no panel, for hosts that draw their own channel controls. */
  headless?: boolean;
  /** A channel file that could not be loaded (split recordings). */
  onChannelFailed?: (index: number, message: string) => void;
}

type Mode = "multi" | "single" | null;

const clamp01 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1);
const clampGain = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? Math.min(2, Math.max(0, v)) : 1);
const r3 = (v: number) => Math.round(v * 1000) / 1000;

/** m:ss: whole minutes, two-digit whole seconds. */
export function formatMinSec(sec: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(sec) ? sec : 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** The main element, also when the control bar attaches it after this panel has mounted. */
function useMainElement(audioRef: RefObject<HTMLAudioElement | null>): HTMLAudioElement | null {
  const [el, setEl] = useState<HTMLAudioElement | null>(audioRef.current);
  useEffect(() => {
    if (audioRef.current !== el) setEl(audioRef.current);
    const timer = setInterval(() => {
      if (audioRef.current !== el) setEl(audioRef.current);
    }, 250);
    return () => clearInterval(timer);
  });
  return el;
}

interface SingleGraph {
  gains: GainNode[];
  analysers: AnalyserNode[];
  resume(): Promise<void>;
}

export function MultiChannel({
  transcript,
  channelFiles,
  audioRef,
  onChannelConfigChange,
  duration = 0,
  initialChannelConfig,
  channelPeaks,
  firstWordsByChannel,
  channelConfig,
  audioChunks,
  onChannelLevelsChange,
  fetchLanePeaks = true,
  lanePeakErrors,
  headless = false,
  onChannelFailed,
}: MultiChannelProps) {
  const api = useDesktopApi();
  const files = useFileUrls();
  const platform = useMediaPlatform();
  const store = useAudioSyncStore();
  const { seek } = useAudioSyncActions();
  const main = useMainElement(audioRef);
  const timeline = useChunkTimeline(audioChunks);
  const chunkMode = (audioChunks?.length ?? 0) > 0;

  const channelPaths = channelFiles.channelPaths ?? [];
  const pathsKey = JSON.stringify(channelPaths);
  const allMixPath = channelFiles.allMixPath ?? "";
  const mode: Mode = channelPaths.length > 0 ? "multi" : isTrmPath(allMixPath) ? "single" : null;
  const transcriptId = transcript?.id ?? null;

  const [own, setOwn] = useState<ChannelConfigEntry[]>([]);
  const controlled = !!channelConfig && channelConfig.length > 0;
  const effective = useMemo(() => overlayChannelConfig(own, channelConfig), [own, channelConfig]);
  const effectiveRef = useRef(effective);
  effectiveRef.current = effective;
  const report = useRef(onChannelConfigChange);
  report.current = onChannelConfigChange;
  const failedReport = useRef(onChannelFailed);
  failedReport.current = onChannelFailed;
  const initialRef = useRef(initialChannelConfig);
  initialRef.current = initialChannelConfig;

  const [open, setOpen] = useState(true);
  const [failed, setFailed] = useState<Record<number, string>>({});
  const [editing, setEditing] = useState<{ index: number; text: string } | null>(null);
  const elements = useRef(new Map<number, HTMLAudioElement>());
  const heldChunk = useRef(new Map<number, number>());
  const [elementsVersion, setElementsVersion] = useState(0);
  const graph = useRef<SingleGraph | null>(null);

  // Lists built here are reported after the render that made them, never during it.
  const pendingReport = useRef<ChannelConfigEntry[] | null>(null);
  useEffect(() => {
    const list = pendingReport.current;
    if (!list) return;
    pendingReport.current = null;
    report.current?.(list);
  });

  // The list of a split recording follows its channel paths.
  useEffect(() => {
    if (mode !== "multi") return;
    const built = restoreChannelConfig(
      channelPaths.map((p, i) => newChannelEntry(i, p)),
      initialRef.current,
    );
    setOwn((cur) => {
      if (sameChannelConfig(cur, built)) return cur;
      pendingReport.current = built;
      return built;
    });
    // channelPaths is read through its key
  }, [mode, pathsKey]); // eslint-disable-line react-hooks/exhaustive-deps

  // A stored list arriving later restores labels, flags and volumes; this is not reported.
  useEffect(() => {
    if (!initialChannelConfig || initialChannelConfig.length === 0) return;
    setOwn((cur) => {
      if (cur.length === 0) return cur;
      const restored = restoreChannelConfig(cur, initialChannelConfig);
      return sameChannelConfig(cur, restored) ? cur : restored;
    });
  }, [initialChannelConfig]);

  // The audio state, for the debug console.
  const logState = useCallback(
    (reason: string) => {
      const m = audioRef.current;
      const list = effectiveRef.current;
      console.info("[MultiChannel] audio-state", {
        reason,
        useSingleFileMode: mode === "single",
        main: m
          ? { paused: m.paused, muted: m.muted, volume: m.volume, currentTime: r3(m.currentTime), readyState: m.readyState, src: m.currentSrc || m.src }
          : null,
        channelCount: list.length,
        enabledCount: list.filter((e) => e.enabled).length,
        channels: list.map((e) => {
          const el = elements.current.get(e.index);
          return {
            index: e.index,
            enabled: e.enabled,
            volume: r3(clampGain(e.volume)),
            elementPaused: el ? el.paused : null,
            elementMuted: el ? el.muted : null,
            elementVolume: el ? r3(el.volume) : null,
            elementCurrentTime: el ? r3(el.currentTime) : null,
          };
        }),
      });
    },
    [audioRef, mode],
  );

  // Split recordings: one element per channel file, made one after the other.
  useEffect(() => {
    if (mode !== "multi") return;
    let superseded = false;
    const made = new Map<number, HTMLAudioElement>();
    const paths = JSON.parse(pathsKey) as string[];
    setFailed({});
    void (async () => {
      for (let index = 0; index < paths.length; index++) {
        const path = paths[index]!;
        try {
          const url = path.trim() ? await files.filePathToUrl(path) : "";
          if (superseded) break;
          if (!url) {
            console.warn(`[MultiChannel] no playable URL for channel ${index}`, { path });
            continue;
          }
          const el = platform.createAudio();
          el.preload = "auto";
          const entry = effectiveRef.current.find((e) => e.index === index);
          el.volume = clamp01(entry?.volume);
          el.addEventListener("error", () => {
            console.error(`Failed to load channel ${index}:`, el.error?.message ?? `media error ${el.error?.code ?? ""}`);
            setFailed((f) => ({ ...f, [index]: `Failed to load channel ${index + 1}` }));
            failedReport.current?.(index, `Failed to load channel ${index + 1}`);
          });
          el.src = url;
          made.set(index, el);
        } catch (e) {
          console.error(`Failed to load channel ${index}:`, e);
        }
      }
      if (superseded) {
        made.forEach(releaseElement);
        return;
      }
      elements.current = made;
      heldChunk.current = new Map();
      setElementsVersion((v) => v + 1);
    })();
    return () => {
      superseded = true;
      made.forEach(releaseElement);
      elements.current = new Map();
      heldChunk.current = new Map();
    };
  }, [mode, pathsKey, transcriptId, files, platform]);

  // A recorder file: the main element through a splitter, one gain and analyser per channel.
  useEffect(() => {
    if (mode !== "single" || !allMixPath || !main) return;
    let superseded = false;
    let teardown: (() => void) | null = null;
    setOwn([]);
    void (async () => {
      let count = DEFAULT_TRM_CHANNELS;
      try {
        const info = await api.ffprobeAudio(allMixPath);
        const audio = info.streams?.find((s) => s.codec_type === "audio" && typeof s.channels === "number");
        if (!audio?.channels) throw new Error("no audio stream with a channel count");
        count = audio.channels;
      } catch (e) {
        console.warn("Could not decode TRM for channel count, using 4:", e);
      }
      if (superseded) return;
      try {
        const g = mediaElementGraph(main, platform.createAudioContext);
        const ctx = g.context;
        const release = g.claimOutput();
        const splitter = ctx.createChannelSplitter(count);
        g.source.connect(splitter);
        const outputs = splitter.numberOfOutputs || count;
        const list = restoreChannelConfig(
          Array.from({ length: outputs }, (_, i) => newChannelEntry(i, allMixPath)),
          initialRef.current,
        );
        const gains: GainNode[] = [];
        const analysers: AnalyserNode[] = [];
        for (let i = 0; i < outputs; i++) {
          try {
            const gain = ctx.createGain();
            const entry = list[i];
            gain.gain.value = entry && entry.enabled ? clampGain(entry.volume) : 0;
            const analyser = ctx.createAnalyser();
            analyser.fftSize = 256;
            analyser.smoothingTimeConstant = 0.55;
            splitter.connect(gain, i);
            gain.connect(analyser);
            analyser.connect(ctx.destination);
            gains[i] = gain;
            analysers[i] = analyser;
          } catch (e) {
            console.warn(`[MultiChannel] splitter connect failed at output ${i}`, e);
          }
        }
        graph.current = { gains, analysers, resume: g.resume };
        teardown = () => {
          graph.current = null;
          try {
            g.source.disconnect(splitter);
            splitter.disconnect();
            gains.forEach((n) => n?.disconnect());
            analysers.forEach((n) => n?.disconnect());
          } catch {
            // nodes of a closed context
          }
          release();
        };
        console.log("Single TRM file audio setup complete with", outputs, "channels");
        setOwn(list);
        report.current?.(list);
      } catch (e) {
        console.error("Failed to setup single-file TRM audio:", e);
      }
    })();
    return () => {
      superseded = true;
      teardown?.();
    };
  }, [mode, allMixPath, main, api, platform]);

  // The list's on/off and volume, applied to what sounds whenever the list changes.
  useEffect(() => {
    const g = graph.current;
    if (mode === "single" && g) {
      effective.forEach((e, i) => {
        const gain = g.gains[i];
        if (gain) gain.gain.value = e.enabled ? clampGain(e.volume) : 0;
      });
      return;
    }
    if (mode !== "multi") return;
    const m = audioRef.current;
    for (const e of effective) {
      const el = elements.current.get(e.index);
      if (!el) continue;
      el.volume = clamp01(e.volume);
      if (!e.enabled) {
        if (!el.paused) el.pause();
      } else if (m && !m.paused && el.paused) {
        if (!chunkMode) el.currentTime = m.currentTime;
        el.playbackRate = m.playbackRate;
        el.play().catch((err: unknown) => console.warn("Channel play failed:", err));
      }
    }
  }, [effective, mode, elementsVersion, chunkMode, audioRef]);

  // Channel elements follow the main element's starts, stops, jumps and rate.
  useEffect(() => {
    if (!main) return;
    const onPlay = () => {
      logState("main-play-event");
      graph.current?.resume().catch((e) => console.warn("[MultiChannel] TRM context resume failed", e));
      for (const e of effectiveRef.current) {
        const el = elements.current.get(e.index);
        if (!el || !e.enabled) continue;
        if (!chunkMode) el.currentTime = main.currentTime;
        el.playbackRate = main.playbackRate;
        el.play().catch((err: unknown) => console.warn("Channel play failed:", err));
      }
    };
    const onPause = () => {
      logState("main-pause-event");
      elements.current.forEach((el) => el.pause());
    };
    const onSeeked = () => {
      if (chunkMode) return;
      elements.current.forEach((el) => (el.currentTime = main.currentTime));
    };
    const onRate = () => elements.current.forEach((el) => (el.playbackRate = main.playbackRate));
    main.addEventListener("play", onPlay);
    main.addEventListener("pause", onPause);
    main.addEventListener("seeked", onSeeked);
    main.addEventListener("ratechange", onRate);
    return () => {
      main.removeEventListener("play", onPlay);
      main.removeEventListener("pause", onPause);
      main.removeEventListener("seeked", onSeeked);
      main.removeEventListener("ratechange", onRate);
    };
  }, [main, elementsVersion, chunkMode, logState]);

  // Long recordings: each enabled channel element holds the chunk file of the playhead.
  useEffect(() => {
    if (!chunkMode || timeline.mixChunks.length === 0 || mode !== "multi") return;
    let last = Number.NaN;
    const follow = () => {
      const t = store.getSnapshot().currentTime;
      if (t === last) return;
      last = t;
      const m = audioRef.current;
      for (const e of effectiveRef.current) {
        const el = elements.current.get(e.index);
        if (!el || !e.enabled) continue;
        const c = timeline.getChunkAt(t, e.index);
        if (!c) continue;
        if (heldChunk.current.get(e.index) !== c.chunkIndex) {
          heldChunk.current.set(e.index, c.chunkIndex);
          void files
            .filePathToUrl(c.chunk.filePath)
            .then((url) => {
              if (el.src !== url) {
                el.src = url;
                el.currentTime = c.localTime;
                if (m && !m.paused) el.play().catch(() => {});
              }
            })
            .catch(() => {
              // tried again on the next move of the playhead
              heldChunk.current.delete(e.index);
            });
        } else if (Math.abs(el.currentTime - c.localTime) > CHUNK_DRIFT_SEC) {
          el.currentTime = c.localTime;
        }
      }
    };
    follow();
    return store.subscribe(follow);
  }, [chunkMode, timeline, mode, elementsVersion, store, files, audioRef]);

  // Live levels: computed every frame, reported at most every 48 ms playing, 180 ms paused.
  const levelsHandler = useRef(onChannelLevelsChange);
  levelsHandler.current = onChannelLevelsChange;
  const wantLevels = !!onChannelLevelsChange;
  useEffect(() => {
    if (!wantLevels || !main) return;
    let frame = 0;
    let lastReport = -Infinity;
    const buf = new Uint8Array(256);
    const tick = () => {
      frame = platform.requestFrame(tick);
      const now = performance.now();
      const playing = !main.paused;
      if (now - lastReport < (playing ? LEVEL_REPORT_PLAYING_MS : LEVEL_REPORT_PAUSED_MS)) return;
      lastReport = now;
      const levels = [0, 0, 0, 0];
      const analysers = graph.current?.analysers ?? [];
      if (playing) {
        for (let i = 0; i < 4; i++) {
          const a = analysers[i];
          if (!a) continue;
          a.getByteTimeDomainData(buf);
          let sum = 0;
          for (let k = 0; k < buf.length; k++) {
            const v = (buf[k]! - 128) / 128;
            sum += v * v;
          }
          levels[i] = Math.min(1, 4 * Math.sqrt(sum / buf.length));
        }
      }
      levelsHandler.current?.(levels);
    };
    frame = platform.requestFrame(tick);
    return () => platform.cancelFrame(frame);
  }, [wantLevels, main, platform]);

  // Release everything on unmount.
  useEffect(
    () => () => {
      elements.current.forEach(releaseElement);
      elements.current = new Map();
    },
    [],
  );

  const change = (next: ChannelConfigEntry[], reason: string | null) => {
    report.current?.(next);
    if (!controlled) setOwn(next);
    effectiveRef.current = next;
    if (reason) logState(reason);
  };
  const toggle = (index: number) =>
    change(effective.map((e) => (e.index === index ? { ...e, enabled: !e.enabled } : e)), `toggle-channel-${index}`);
  const setVolume = (index: number, volume: number) =>
    change(effective.map((e) => (e.index === index ? { ...e, volume } : e)), `set-volume-${index}`);
  const setAll = (enabled: boolean) =>
    change(effective.map((e) => ({ ...e, enabled })), enabled ? "enable-all-channels" : "disable-all-channels");
  const rename = (index: number, text: string) => {
    if (text.trim() === "") return;
    change(effective.map((e) => (e.index === index ? { ...e, label: text.trim() } : e)), null);
  };

  if (!mode || headless) return null;
  const firsts = firstWordsByChannel ?? {};
  const withFirstWords = effective.filter((e) => firsts[e.index]);

  return (
    <section className="rounded-lg border border-slate-700 bg-slate-900/80 p-3 text-slate-200" data-multichannel={mode}>
      <button type="button" className="flex w-full items-center gap-2 text-left text-sm font-semibold" onClick={() => setOpen((o) => !o)}>
        {open ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
        <span>Multi-Channel Audio</span>
        <span className="font-normal text-slate-400">
          ({effective.length} channels{mode === "single" ? " - TRM" : ""})
        </span>
        <span className="ml-auto text-xs font-normal text-slate-400">{open ? "Hide" : "Show"}</span>
      </button>
      {open && (
        <div className="mt-3 space-y-3">
          {withFirstWords.length > 0 && (
            <div className="rounded border border-slate-700 p-2 text-xs">
              <div className="mb-1 text-slate-400">First words (jump to start per channel)</div>
              <div className="flex flex-wrap gap-1">
                {withFirstWords.map((e) => {
                  const fw = firsts[e.index]!;
                  return (
                    <button
                      key={e.index}
                      type="button"
                      className="rounded bg-slate-800 px-2 py-0.5 hover:bg-slate-700"
                      title={`${e.label}: "${fw.text}" at ${formatMinSec(fw.start)}`}
                      onClick={() => seek(fw.start, "multichannel")}
                    >
                      {e.label} “{fw.text}” {formatMinSec(fw.start)}
                    </button>
                  );
                })}
              </div>
            </div>
          )}
          <div className="flex gap-2 text-xs">
            <button
              type="button"
              className="rounded bg-slate-800 px-2 py-1 hover:bg-slate-700"
              title="Turn off all channels (transcript words from these channels will be hidden)"
              onClick={() => setAll(false)}
            >
              Turn off all channels
            </button>
            <button type="button" className="rounded bg-slate-800 px-2 py-1 hover:bg-slate-700" title="Turn on all channels" onClick={() => setAll(true)}>
              Turn on all
            </button>
          </div>
          {effective.map((e) => {
            const colour = channelLaneColor(e.index);
            const fw = firsts[e.index];
            const volume = clampGain(e.volume);
            return (
              <div key={e.index} className="space-y-1" data-channel-row={e.index} data-enabled={e.enabled ? "true" : "false"}>
                <div className="flex items-center gap-2 text-sm">
                  <button
                    type="button"
                    title={e.enabled ? "Disable channel" : "Enable channel"}
                    aria-pressed={e.enabled}
                    className="rounded p-1"
                    style={{ color: e.enabled ? colour : "#64748b" }}
                    onClick={() => toggle(e.index)}
                  >
                    <Power className="h-4 w-4" />
                  </button>
                  {editing?.index === e.index ? (
                    <input
                      autoFocus
                      aria-label={`Name for ${e.label}`}
                      className="w-40 rounded bg-slate-800 px-1 text-sm"
                      value={editing.text}
                      onChange={(ev) => setEditing({ index: e.index, text: ev.target.value })}
                      onKeyDown={(ev) => {
                        if (ev.key === "Enter") {
                          rename(e.index, editing.text);
                          setEditing(null);
                        } else if (ev.key === "Escape") setEditing(null);
                      }}
                      onBlur={() => {
                        rename(e.index, editing.text);
                        setEditing(null);
                      }}
                    />
                  ) : (
                    <button type="button" className="flex items-center gap-1 font-medium" onClick={() => setEditing({ index: e.index, text: e.label })}>
                      <span style={{ color: colour }}>{e.label}</span>
                      <Pencil className="h-3 w-3 text-slate-500" aria-label="Rename (speaker name)" />
                    </button>
                  )}
                  <span className="truncate text-xs text-slate-500">{baseName(e.path)}</span>
                  {fw && (
                    <span className="text-xs text-slate-400">
                      First words (channel split) “{fw.text}”{" "}
                      <button type="button" className="underline" title="Jump to first words" onClick={() => seek(fw.start, "multichannel")}>
                        at {formatMinSec(fw.start)}
                      </button>
                    </span>
                  )}
                  <span className="ml-auto flex items-center gap-1 text-xs">
                    {volume === 0 && <VolumeX className="h-3 w-3" aria-label="Muted" />}
                    <input
                      type="range"
                      min={0}
                      max={2}
                      step={0.01}
                      value={volume}
                      disabled={!e.enabled}
                      aria-label={`Volume of ${e.label}`}
                      onChange={(ev) => setVolume(e.index, Number(ev.target.value))}
                    />
                    <span className="w-10 text-right">{Math.round(volume * 100)}%</span>
                  </span>
                </div>
                {failed[e.index] && (
                  <div className="text-xs text-red-400" role="status">
                    {failed[e.index]}
                  </div>
                )}
                {e.path && (
                  <ChannelLane
                    channelIndex={e.index}
                    label={e.label}
                    filePath={e.path}
                    duration={duration}
                    enabled={e.enabled}
                    height={40}
                    waveColor={colour}
                    precomputed={channelPeaks?.[e.index] ?? null}
                    fetchPeaks={fetchLanePeaks}
                    peakError={lanePeakErrors?.[e.index] ?? null}
                  />
                )}
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
