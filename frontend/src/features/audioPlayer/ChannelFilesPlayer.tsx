// The separate channel files of a split recording, heard together. A clock element (the mix, or
// the first channel file that loads) carries the position silently; the multi-channel controller
// keeps one streamed element per channel file in step with it. Nothing is decoded whole in the
// page, so a long hearing opens at once and one broken channel file only silences that channel.

import { useEffect, useMemo, useRef, useState } from "react";
import { ChevronDown, ChevronRight, Loader2, Pause, Play } from "lucide-react";
import { useFileUrls } from "@/api/NativeContext";
import {
  ChannelLane,
  MIX_CHANNEL,
  MultiChannel,
  useAudioSyncActions,
  useAudioSyncSelector,
  useMediaElementOwner,
  useMediaPlatform,
  usePlaybackChunks,
  usePlayheadListener,
  type ChannelConfigEntry,
  type ChannelFiles,
} from "@/features/playback";
import type { WordJson } from "@qeb/pipeline";
import { channelFileColor, type ChannelConfig, type ChannelSetting } from "./channelSettings";
import { ChannelWords } from "./ChannelWords";
import { formatMinuteSecond } from "@/domain/words/wordDiagnostics";

export type { ChannelConfig, ChannelSetting } from "./channelSettings";

/** Pause between a seek and the restart it asks for. */
export const RESTART_DELAY_MS = 50;


export interface ChannelPeaksRecord {
  min: ArrayLike<number>;
  max: ArrayLike<number>;
  duration: number;
}

export interface ChannelFilesPlayerProps {
  channelFiles: ChannelFiles;
  channelConfig: ChannelConfig | null;
  currentTime: number;
  onTimeChange(time: number): void;
  onDuration?(duration: number): void;
  autoplayOnExternalSeek?: boolean;
  onPlayingChange?(playing: boolean): void;
  onConfigChange(config: ChannelConfig): void;
  /** The transcript's words, shown grouped by channel. */
  words?: WordJson[];
  onSeek?(time: number): void;
  duration?: number | null;
  channelPeaks?: Record<string, ChannelPeaksRecord> | null;
}

/** The page's configuration, or one made from the channel paths ("Ch n", on, full volume). */
export function defaultChannelConfig(paths: readonly string[]): ChannelConfig {
  return { channels: paths.map((_, i) => ({ index: i, label: `Ch ${i + 1}`, enabled: true, volume: 1 })) };
}

export function ChannelFilesPlayer({
  channelFiles,
  channelConfig,
  onTimeChange,
  onDuration,
  autoplayOnExternalSeek = false,
  onPlayingChange,
  onConfigChange,
  words = [],
  onSeek,
  duration,
  channelPeaks,
}: ChannelFilesPlayerProps) {
  const platform = useMediaPlatform();
  const files = useFileUrls();
  const { seek, play, pause } = useAudioSyncActions();
  const isPlaying = useAudioSyncSelector((s) => s.isPlaying);
  const time = useAudioSyncSelector((s) => s.currentTime);
  const known = useAudioSyncSelector((s) => s.duration);
  const length = known > 0 ? known : duration && duration > 0 ? duration : 0;

  const paths = useMemo(() => channelFiles.channelPaths ?? [], [channelFiles.channelPaths]);
  const config = channelConfig && channelConfig.channels.length > 0 ? channelConfig : defaultChannelConfig(paths);
  const entries: ChannelConfigEntry[] = config.channels.map((c) => ({ ...c, path: paths[c.index] ?? "" }));
  const clockCandidates = useMemo(
    () => [channelFiles.allMixPath ?? "", ...paths].filter((p) => p.trim() !== ""),
    [channelFiles.allMixPath, paths],
  );

  const clockRef = useRef<HTMLAudioElement | null>(null);
  const [clock, setClock] = useState<HTMLAudioElement | null>(null);
  const [clockAt, setClockAt] = useState(0);
  const [src, setSrc] = useState<string | null>(null);
  const [starting, setStarting] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [failed, setFailed] = useState<Record<number, string>>({});
  // Open from the start; a one-channel file has no button to open it, so its one row always shows.
  const [open, setOpen] = useState(paths.length > 0);
  const cb = useRef({ onTimeChange, onDuration, onPlayingChange });
  cb.current = { onTimeChange, onDuration, onPlayingChange };
  const restart = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clockPath = clockCandidates[clockAt] ?? null;
  useEffect(() => {
    setFailed({});
    setClockAt(0);
  }, [clockCandidates]);

  // The clock is never heard: the channel elements carry the sound.
  useEffect(() => {
    if (!clockPath) {
      setStarting(false);
      if (clockCandidates.length > 0) setError("Playback failed");
      return;
    }
    let live = true;
    const a = platform.createAudio();
    a.preload = "auto";
    a.muted = true;
    clockRef.current = a;
    setClock(a);
    setSrc(null);
    setStarting(true);
    const onMeta = () => {
      setStarting(false);
      if (Number.isFinite(a.duration) && a.duration > 0) cb.current.onDuration?.(a.duration);
    };
    // A clock that cannot load hands over to the next file.
    const onError = () => {
      console.error("Failed to load channel audio: " + clockPath);
      if (live) setClockAt((i) => i + 1);
    };
    a.addEventListener("loadedmetadata", onMeta);
    a.addEventListener("error", onError);
    files.filePathToUrl(clockPath).then(
      (u) => live && setSrc(u),
      () => live && setClockAt((i) => i + 1),
    );
    return () => {
      live = false;
      a.removeEventListener("loadedmetadata", onMeta);
      a.removeEventListener("error", onError);
      a.pause();
      a.removeAttribute("src");
      a.load();
      clockRef.current = null;
    };
  }, [clockPath, clockCandidates.length, platform, files]);
  // Long recordings play from short chunks: the clock's and every channel file's.
  const chunkSources = useMemo(() => [{ path: clockPath, channel: MIX_CHANNEL }, ...paths.map((path, channel) => ({ path, channel }))], [clockPath, paths]);
  const chunks = usePlaybackChunks(chunkSources);
  useMediaElementOwner(src ? clock : null, { src, chunks: chunks.rows, chunksPending: chunks.pending });

  usePlayheadListener((t) => cb.current.onTimeChange(t));
  const firstPlaying = useRef(true);
  useEffect(() => {
    if (firstPlaying.current) {
      firstPlaying.current = false;
      return;
    }
    cb.current.onPlayingChange?.(isPlaying);
  }, [isPlaying]);
  useEffect(() => () => void (restart.current && clearTimeout(restart.current)), []);

  const seekTo = (t: number, autoplay: boolean) => {
    const target = Math.min(Math.max(0, t), length > 0 ? length : Math.max(0, t));
    seek(target, "audio");
    onSeek?.(target);
    if (autoplay && !isPlaying) {
      if (restart.current) clearTimeout(restart.current);
      restart.current = setTimeout(() => play("audio"), RESTART_DELAY_MS);
    }
  };
  const change = (next: ChannelSetting[]) => onConfigChange({ channels: next });
  const setChannel = (index: number, patch: Partial<ChannelSetting>) =>
    change(config.channels.map((c) => (c.index === index ? { ...c, ...patch } : c)));
  const peakArrays = useMemo(() => {
    const out: Record<number, { min: Float32Array; max: Float32Array; duration: number }> = {};
    for (const [k, p] of Object.entries(channelPeaks ?? {})) {
      if (p && p.min && p.max && p.min.length > 0) out[Number(k)] = { min: Float32Array.from(p.min), max: Float32Array.from(p.max), duration: p.duration };
    }
    return out;
  }, [channelPeaks]);
  const enabled = config.channels.filter((c) => c.enabled).length;
  const fraction = length > 0 ? Math.min(1, time / length) : 0;

  return (
    <section className="space-y-3 rounded-lg bg-gray-800 p-4 text-gray-100" data-channel-files-player>
      <MultiChannel
        transcript={{ id: JSON.stringify(paths) }}
        channelFiles={{ allMixPath: channelFiles.allMixPath, channelPaths: paths }}
        audioRef={clockRef}
        audioChunks={chunks.rows}
        channelConfig={entries}
        fetchLanePeaks={false}
        onChannelFailed={(index, message) => setFailed((f) => ({ ...f, [index]: message }))}
        headless
      />
      <div className="flex items-center gap-3">
        <button
          type="button"
          className="rounded-full bg-blue-600 p-3 hover:bg-blue-500 disabled:opacity-50"
          aria-label={isPlaying ? "Pause" : "Play"}
          disabled={!src}
          onClick={() => (isPlaying ? pause("audio") : play("audio"))}
          data-play
        >
          {starting ? <Loader2 className="h-5 w-5 animate-spin" /> : isPlaying ? <Pause className="h-5 w-5" /> : <Play className="h-5 w-5" />}
        </button>
        <div className="flex-1">
          <div
            className="h-2 w-full cursor-pointer rounded bg-gray-700"
            role="slider"
            aria-label="Position"
            aria-valuemin={0}
            aria-valuemax={length}
            aria-valuenow={time}
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              if (r.width > 0 && length > 0) seekTo(((e.clientX - r.left) / r.width) * length, autoplayOnExternalSeek);
            }}
            data-progress
          >
            <div className="h-2 rounded bg-blue-500" style={{ width: `${fraction * 100}%` }} />
          </div>
          <div className="mt-1 flex justify-between font-mono text-xs text-gray-400">
            <span data-channel-time data-time={time.toFixed(2)}>{formatMinuteSecond(time)}</span>
            <span>{formatMinuteSecond(length)}</span>
          </div>
        </div>
        {config.channels.length > 1 && (
          <button type="button" className="flex items-center gap-1 rounded bg-gray-700 px-2 py-1 text-sm" onClick={() => setOpen((o) => !o)} aria-expanded={open}>
            {enabled}/{config.channels.length} channels
            {open ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
          </button>
        )}
      </div>
      {error && <div className="text-sm text-red-400">{error}</div>}
      {open && (
        <div className="space-y-2" data-track-list>
          <div className="flex items-center gap-2 text-sm">
            <span className="font-medium">Track volumes</span>
            <button type="button" className="ml-auto rounded bg-gray-700 px-2 py-1 text-xs" title="Turn off all channels" onClick={() => change(config.channels.map((c) => ({ ...c, enabled: false })))}>
              Mute all
            </button>
            <button type="button" className="rounded bg-gray-700 px-2 py-1 text-xs" title="Turn on all channels" onClick={() => change(config.channels.map((c) => ({ ...c, enabled: true })))}>
              Unmute all
            </button>
          </div>
          {config.channels.map((c) => {
            const color = channelFileColor(c.index);
            const arrays = peakArrays[c.index] ?? null;
            return (
              <div key={c.index} className="space-y-1" data-channel-track={c.index}>
                <div className="flex items-center gap-2 text-sm">
                  <label className="flex w-28 items-center gap-2">
                    <input type="checkbox" checked={c.enabled} onChange={() => setChannel(c.index, { enabled: !c.enabled })} />
                    <span style={{ color }}>{c.label}</span>
                  </label>
                  <input
                    type="range"
                    min={0}
                    max={1}
                    step={0.05}
                    value={Math.min(1, Math.max(0, c.volume))}
                    aria-label={`Volume of ${c.label}`}
                    onChange={(e) => setChannel(c.index, { volume: Number(e.target.value) })}
                    className="flex-1"
                  />
                  <span className="w-12 text-right">{Math.round(Math.min(1, Math.max(0, c.volume)) * 100)}%</span>
                </div>
                {failed[c.index] && <div className="text-xs text-red-400">{failed[c.index]}</div>}
                {length > 0 &&
                  (arrays ? (
                    <ChannelLane
                      channelIndex={c.index}
                      label={c.label}
                      duration={length}
                      enabled={c.enabled}
                      height={32}
                      waveColor={color}
                      precomputed={arrays}
                      fetchPeaks={false}
                      onSeek={(t) => seekTo(t, false)}
                    />
                  ) : (
                    <div className="flex h-8 items-center justify-center rounded border border-dashed border-gray-600 text-xs text-gray-400">No waveform</div>
                  ))}
              </div>
            );
          })}
        </div>
      )}
      <ChannelWords words={words} channels={config.channels} onSeek={(t) => seekTo(t, false)} />
    </section>
  );
}
