// A recorder file with several channels in one stream. It is streamed by one audio element and
// split into its channels through the element's audio graph (the multi-channel controller), never
// decoded whole in the page: a three-hour, four-channel recording would take gigabytes as samples.

import { useEffect, useRef, useState } from "react";
import { Loader2, Pause, Play, RotateCcw, RotateCw, Volume2, VolumeX } from "lucide-react";
import { useFileUrls } from "@/api/NativeContext";
import {
  MIX_CHANNEL,
  MultiChannel,
  OWNER_SEEK_TOLERANCE_SEC,
  useAudioSyncActions,
  useAudioSyncSelector,
  useAudioSyncStore,
  useMediaElementOwner,
  useMediaPlatform,
  usePlaybackChunks,
  usePlayheadListener,
  type ChannelConfigEntry,
} from "@/features/playback";
import { formatMinuteSecond } from "@/domain/words/wordDiagnostics";

export const SKIP_SEC = 10;

export interface TrmPlayerProps {
  trmFilePath: string;
  currentTime: number;
  onTimeChange(time: number): void;
  onDuration(duration: number): void;
  onPlayingChange?(playing: boolean): void;
  onAudioRef?(el: HTMLAudioElement | null): void;
  /** The recording's length when the stream does not tell it. */
  duration?: number | null;
}

export function TrmPlayer({ trmFilePath, onTimeChange, onDuration, onPlayingChange, onAudioRef, duration }: TrmPlayerProps) {
  const platform = useMediaPlatform();
  const files = useFileUrls();
  const store = useAudioSyncStore();
  const { seek, play, pause } = useAudioSyncActions();
  const isPlaying = useAudioSyncSelector((s) => s.isPlaying);
  const time = useAudioSyncSelector((s) => s.currentTime);
  const known = useAudioSyncSelector((s) => s.duration);
  const length = known > 0 ? known : duration && duration > 0 ? duration : 0;

  const audioRef = useRef<HTMLAudioElement | null>(null);
  const [el, setEl] = useState<HTMLAudioElement | null>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [channels, setChannels] = useState<ChannelConfigEntry[]>([]);
  // Long recordings play from short chunks: the element's own time and end are a chunk's then.
  const chunks = usePlaybackChunks([{ path: trmFilePath, channel: MIX_CHANNEL }]);
  const wholeFile = useRef(true);
  wholeFile.current = !chunks.rows;
  const chunksEnd = useRef(0);
  chunksEnd.current = chunks.rows?.at(-1)?.globalEndSec ?? 0;
  const cb = useRef({ onTimeChange, onDuration, onPlayingChange, onAudioRef });
  cb.current = { onTimeChange, onDuration, onPlayingChange, onAudioRef };

  useEffect(() => {
    let live = true;
    const a = platform.createAudio();
    a.preload = "auto";
    audioRef.current = a;
    setEl(a);
    setLoading(true);
    setError(null);
    setSrc(null);
    setChannels([]);
    const fail = (e: unknown) => {
      if (!live) return;
      console.error("Failed to load TRM audio:", e);
      setError("Failed to load audio file");
      setLoading(false);
    };
    const onMeta = () => {
      setLoading(false);
      console.log("TRM audio loaded:", { duration: a.duration, src: trmFilePath });
      if (Number.isFinite(a.duration) && a.duration > 0) cb.current.onDuration(a.duration);
    };
    const onError = () => fail(a.error?.message || `media error ${a.error?.code ?? ""}`);
    // At the end the player stands at the start again, stopped.
    const onEnded = () => (wholeFile.current || store.getSnapshot().currentTime >= chunksEnd.current - 1) && seek(0, "audio");
    // Whoever holds the element (the insights drawer) may move it directly; the playhead follows.
    const onSeeked = () => {
      if (wholeFile.current && Math.abs(store.getSnapshot().currentTime - a.currentTime) > OWNER_SEEK_TOLERANCE_SEC) store.actions.setTimeExternal(a.currentTime, "audio");
    };
    a.addEventListener("loadedmetadata", onMeta);
    a.addEventListener("error", onError);
    a.addEventListener("ended", onEnded);
    a.addEventListener("seeked", onSeeked);
    files.filePathToUrl(trmFilePath).then((u) => live && setSrc(u), fail);
    cb.current.onAudioRef?.(a);
    return () => {
      live = false;
      a.removeEventListener("loadedmetadata", onMeta);
      a.removeEventListener("error", onError);
      a.removeEventListener("ended", onEnded);
      a.removeEventListener("seeked", onSeeked);
      a.pause();
      a.removeAttribute("src");
      a.load();
      audioRef.current = null;
      cb.current.onAudioRef?.(null);
    };
  }, [trmFilePath, platform, files, seek, store]);
  useMediaElementOwner(src ? el : null, { src, chunks: chunks.rows, chunksPending: chunks.pending });

  usePlayheadListener((t) => cb.current.onTimeChange(t));
  const firstPlaying = useRef(true);
  useEffect(() => {
    if (firstPlaying.current) {
      firstPlaying.current = false;
      return;
    }
    cb.current.onPlayingChange?.(isPlaying);
  }, [isPlaying]);

  const seekTo = (t: number) => seek(Math.min(Math.max(0, t), length > 0 ? length : Math.max(0, t)), "audio");
  const skip = (d: number) => seekTo(store.getSnapshot().currentTime + d);
  const setChannel = (index: number, patch: Partial<ChannelConfigEntry>) =>
    setChannels((list) => list.map((c) => (c.index === index ? { ...c, ...patch } : c)));
  const setAll = (enabled: boolean) => setChannels((list) => list.map((c) => ({ ...c, enabled })));
  const enabled = channels.filter((c) => c.enabled).length;
  const fraction = length > 0 ? Math.min(1, time / length) : 0;

  return (
    <section className="space-y-4" data-trm-player>
      <MultiChannel
        transcript={{ id: trmFilePath }}
        channelFiles={{ allMixPath: trmFilePath }}
        audioRef={audioRef}
        channelConfig={channels}
        onChannelConfigChange={setChannels}
        fetchLanePeaks={false}
        headless
      />
      {error && (
        <div className="rounded border border-red-700 bg-red-900/40 p-3 text-sm text-red-200" role="alert">
          {error}
        </div>
      )}
      {/* The transport stays even without a channel list: the stream plays unsplit then. */}
      {!error && (
        <div className="space-y-3 rounded-lg bg-gray-800 p-4 text-gray-100">
          <div className="flex items-center gap-3">
            <button type="button" className="rounded p-2 hover:bg-gray-700" title="Back 10s" aria-label="Back 10s" onClick={() => skip(-SKIP_SEC)}>
              <RotateCcw className="h-5 w-5" />
            </button>
            <button
              type="button"
              className="rounded-full bg-blue-600 p-3 hover:bg-blue-500 disabled:opacity-50"
              aria-label={isPlaying ? "Pause" : "Play"}
              disabled={!!error}
              onClick={() => (isPlaying ? pause("audio") : play("audio"))}
              data-play
            >
              {loading ? <Loader2 className="h-5 w-5 animate-spin" /> : isPlaying ? <Pause className="h-5 w-5" /> : <Play className="h-5 w-5" />}
            </button>
            <button type="button" className="rounded p-2 hover:bg-gray-700" title="Forward 10s" aria-label="Forward 10s" onClick={() => skip(SKIP_SEC)}>
              <RotateCw className="h-5 w-5" />
            </button>
            <span className="font-mono text-sm" data-trm-time data-time={time.toFixed(2)}>
              {formatMinuteSecond(time)} / {formatMinuteSecond(length)}
            </span>
            <span className="ml-auto text-sm text-blue-400">
              {enabled}/{channels.length} channels
            </span>
          </div>
          <div
            className="h-2 w-full cursor-pointer rounded bg-gray-700"
            role="slider"
            aria-label="Position"
            aria-valuemin={0}
            aria-valuemax={length}
            aria-valuenow={time}
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              if (r.width > 0 && length > 0) seekTo(((e.clientX - r.left) / r.width) * length);
            }}
          >
            <div className="h-2 rounded bg-blue-500" style={{ width: `${fraction * 100}%` }} />
          </div>
        </div>
      )}
      {!error && channels.length === 0 && !loading && <div className="text-sm text-gray-400">Loading channel information...</div>}
      {channels.length > 0 && (
        <div className="space-y-2 rounded-lg bg-gray-800 p-4 text-gray-100" data-trm-mixer>
          <div className="flex items-center gap-2">
            <h3 className="font-semibold">Multi-Channel Mixer</h3>
            <button type="button" className="ml-auto rounded bg-gray-700 px-2 py-1 text-xs hover:bg-gray-600" title="Mute all channels" onClick={() => setAll(false)}>
              Mute all
            </button>
            <button type="button" className="rounded bg-gray-700 px-2 py-1 text-xs hover:bg-gray-600" title="Unmute all channels" onClick={() => setAll(true)}>
              Unmute all
            </button>
          </div>
          {channels.map((c) => {
            const volume = Math.min(1, Math.max(0, c.volume));
            return (
              <div key={c.index} className="flex items-center gap-2 text-sm" data-trm-channel={c.index} data-enabled={c.enabled}>
                <button
                  type="button"
                  className={`rounded px-2 py-1 ${c.enabled ? "bg-blue-600" : "bg-gray-600"}`}
                  title={c.enabled ? "Mute channel" : "Unmute channel"}
                  aria-pressed={c.enabled}
                  onClick={() => setChannel(c.index, { enabled: !c.enabled })}
                >
                  {c.enabled ? <Volume2 className="h-4 w-4" /> : <VolumeX className="h-4 w-4" />}
                </button>
                <span className="w-24 truncate">{c.label}</span>
                <button type="button" className="text-xs text-gray-400 hover:text-white" onClick={() => setChannel(c.index, { volume: 0 })}>
                  0
                </button>
                <input
                  type="range"
                  min={0}
                  max={1}
                  step={0.01}
                  value={volume}
                  disabled={!c.enabled}
                  aria-label={`Volume of ${c.label}`}
                  onChange={(e) => setChannel(c.index, { volume: Number(e.target.value) })}
                  className="flex-1"
                />
                <button type="button" className="text-xs text-gray-400 hover:text-white" onClick={() => setChannel(c.index, { volume: 1 })}>
                  1
                </button>
                <span className="w-12 text-right">{Math.round(volume * 100)}%</span>
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
