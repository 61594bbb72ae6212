// The separate channel files of a split recording, heard together. A clock element (the mix, or
// the first channel file that loads) carries the position silently; the multi-channel controller
// keeps one streamed element per channel file in step with it. Nothing is decoded whole in the
// page, so a long hearing opens at once and one broken channel file only silences that channel.

import { useEffect, useMemo, useRef, useState } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import {
  ChannelLane,
  MIX_CHANNEL,
  MultiChannel,
  patchChannel,
  switchAllChannels,
  usePlaybackChunks,
  type ChannelConfigEntry,
  type ChannelFiles,
} from "@/features/playback";
import type { WordJson } from "@qeb/pipeline";
import { channelFileColor, type ChannelConfig, type ChannelSetting } from "./channelSettings";
import { ChannelWords } from "./ChannelWords";
import { MuteAllButtons, PlayButton, PositionBar, usePlayerTransport, VolumeSlider } from "./transport";
import { useStreamedElement } from "./useStreamedElement";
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
  const transport = usePlayerTransport({ duration, onTimeChange, onPlayingChange });
  const { isPlaying, time, length } = transport;

  const paths = useMemo(() => channelFiles.channelPaths ?? [], [channelFiles.channelPaths]);
  const config = channelConfig && channelConfig.channels.length > 0 ? channelConfig : defaultChannelConfig(paths);
  const entries: ChannelConfigEntry[] = config.channels.map((c) => ({ ...c, path: paths[c.index] ?? "" }));
  const clockCandidates = useMemo(
    () => [channelFiles.allMixPath ?? "", ...paths].filter((p) => p.trim() !== ""),
    [channelFiles.allMixPath, paths],
  );

  const [clockAt, setClockAt] = useState(0);
  const [starting, setStarting] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [failed, setFailed] = useState<Record<number, string>>({});
  // Open from the start; a one-channel file has no button to open it, so its one row always shows.
  const [open, setOpen] = useState(paths.length > 0);
  const restart = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clockPath = clockCandidates[clockAt] ?? null;
  useEffect(() => {
    setFailed({});
    setClockAt(0);
  }, [clockCandidates]);
  useEffect(() => {
    setStarting(!!clockPath);
    if (!clockPath && clockCandidates.length > 0) setError("Playback failed");
  }, [clockPath, clockCandidates.length]);
  // Long recordings play from short chunks: the clock's and every channel file's.
  const chunkSources = useMemo(() => [{ path: clockPath, channel: MIX_CHANNEL }, ...paths.map((path, channel) => ({ path, channel }))], [clockPath, paths]);
  const chunks = usePlaybackChunks(chunkSources);

  // The clock is never heard: the channel elements carry the sound. One that cannot load hands
  // over to the next file.
  const clock = useStreamedElement(clockPath, {
    muted: true,
    onLoaded(a) {
      setStarting(false);
      // In chunk mode the element knows only its chunk's length.
      const d = chunks.rows ? (chunks.rows.at(-1)?.globalEndSec ?? 0) : a.duration;
      if (Number.isFinite(d) && d > 0) onDuration?.(d);
    },
    onFailed(reason) {
      console.error("Failed to load channel audio: " + clockPath, reason);
      setClockAt((i) => i + 1);
    },
  }, chunks);
  useEffect(() => () => void (restart.current && clearTimeout(restart.current)), []);

  const seekTo = (t: number, autoplay: boolean) => {
    const target = transport.seekTo(t);
    onSeek?.(target);
    if (autoplay && !isPlaying) {
      if (restart.current) clearTimeout(restart.current);
      restart.current = setTimeout(transport.play, RESTART_DELAY_MS);
    }
  };
  const change = (next: ChannelSetting[]) => onConfigChange({ channels: next });
  const setChannel = (index: number, patch: Partial<ChannelSetting>) => change(patchChannel(config.channels, index, patch));
  const peakArrays = useMemo(() => {
    const out: Record<number, { min: Float32Array; max: Float32Array; duration: number }> = {};
    for (const [k, p] of Object.entries(channelPeaks ?? {})) {
      if (p && p.min && p.max && p.min.length > 0) out[Number(k)] = { min: Float32Array.from(p.min), max: Float32Array.from(p.max), duration: p.duration };
    }
    return out;
  }, [channelPeaks]);
  const enabled = config.channels.filter((c) => c.enabled).length;

  return (
    <section className="space-y-3 rounded-lg bg-gray-800 p-4 text-gray-100" data-channel-files-player>
      <MultiChannel
        transcript={{ id: JSON.stringify(paths) }}
        channelFiles={{ allMixPath: channelFiles.allMixPath, channelPaths: paths }}
        audioRef={clock.ref}
        audioChunks={chunks.rows}
        channelConfig={entries}
        fetchLanePeaks={false}
        onChannelFailed={(index, message) => setFailed((f) => ({ ...f, [index]: message }))}
        headless
      />
      <div className="flex items-center gap-3">
        <PlayButton playing={isPlaying} loading={starting} disabled={!clock.src} onClick={transport.toggle} />
        <div className="flex-1">
          <PositionBar time={time} length={length} onSeek={(t) => seekTo(t, autoplayOnExternalSeek)} />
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
            <MuteAllButtons onSwitchAll={(on) => change(switchAllChannels(config.channels, on))} />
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
                  <VolumeSlider label={c.label} volume={c.volume} step={0.05} onChange={(volume) => setChannel(c.index, { volume })} />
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
