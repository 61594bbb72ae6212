// A recorder file with several channels in one stream. It is streamed by one audio element and
// split into its channels through the element's audio graph (the multi-channel controller), never
// decoded whole in the page: a three-hour, four-channel recording would take gigabytes as samples.

import { useEffect, useState } from "react";
import { RotateCcw, RotateCw, Volume2, VolumeX } from "lucide-react";
import {
  MIX_CHANNEL,
  MultiChannel,
  OWNER_SEEK_TOLERANCE_SEC,
  patchChannel,
  switchAllChannels,
  useAudioSyncStore,
  usePlaybackChunks,
  type ChannelConfigEntry,
} from "@/features/playback";
import { formatMinuteSecond } from "@/domain/words/wordDiagnostics";
import { MuteAllButtons, PlayButton, PositionBar, usePlayerTransport, VolumeSlider } from "./transport";
import { useStreamedElement } from "./useStreamedElement";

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
  const store = useAudioSyncStore();
  const transport = usePlayerTransport({ duration, onTimeChange, onPlayingChange });
  const { isPlaying, time, length, seekTo } = transport;
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [channels, setChannels] = useState<ChannelConfigEntry[]>([]);
  // Long recordings play from short chunks, a short raw AAC one from one indexed copy of its
  // stream: the element's own time and end are a chunk's then.
  const chunks = usePlaybackChunks([{ path: trmFilePath, channel: MIX_CHANNEL }]);
  const wholeFile = !chunks.rows;
  const chunksEnd = chunks.rows?.at(-1)?.globalEndSec ?? 0;

  useEffect(() => {
    setLoading(true);
    setError(null);
    setChannels([]);
  }, [trmFilePath]);
  const audio = useStreamedElement(trmFilePath, {
    onLoaded(a) {
      setLoading(false);
      console.log("TRM audio loaded:", { duration: a.duration, src: trmFilePath });
      // In chunk mode the element knows only its chunk's length.
      const d = chunks.rows ? chunksEnd : a.duration;
      if (Number.isFinite(d) && d > 0) onDuration(d);
    },
    onFailed(reason) {
      console.error("Failed to load TRM audio:", reason);
      setError("Failed to load audio file");
      setLoading(false);
    },
    // At the end the player stands at the start again, stopped.
    // A chunk's end is no end: only the last chunk's is the recording's.
    onEnded: () => (wholeFile || store.getSnapshot().currentTime >= chunksEnd - 1) && store.actions.seek(0, "audio"),
    // Whoever holds the element (the insights drawer) may move it directly; the playhead follows.
    // In chunk mode its time is a chunk's, not the recording's.
    onSeeked(a) {
      if (wholeFile && Math.abs(store.getSnapshot().currentTime - a.currentTime) > OWNER_SEEK_TOLERANCE_SEC) store.actions.setTimeExternal(a.currentTime, "audio");
    },
    onElement: (a) => onAudioRef?.(a),
  }, chunks);

  const skip = (d: number) => seekTo(store.getSnapshot().currentTime + d);
  const setChannel = (index: number, patch: Partial<ChannelConfigEntry>) => setChannels((list) => patchChannel(list, index, patch));
  const setAll = (enabled: boolean) => setChannels((list) => switchAllChannels(list, enabled));
  const enabled = channels.filter((c) => c.enabled).length;

  return (
    <section className="space-y-4" data-trm-player>
      <MultiChannel
        transcript={{ id: trmFilePath }}
        channelFiles={{ allMixPath: trmFilePath }}
        audioRef={audio.ref}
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
            <PlayButton playing={isPlaying} loading={loading} disabled={!!error} onClick={transport.toggle} />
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
          <PositionBar time={time} length={length} onSeek={seekTo} />
        </div>
      )}
      {!error && channels.length === 0 && !loading && <div className="text-sm text-gray-400">Loading channel information...</div>}
      {channels.length > 0 && (
        <div className="space-y-2 rounded-lg bg-gray-800 p-4 text-gray-100" data-trm-mixer>
          <div className="flex items-center gap-2">
            <h3 className="font-semibold">Multi-Channel Mixer</h3>
            <MuteAllButtons onSwitchAll={setAll} />
          </div>
          {channels.map((c) => (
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
                <VolumeSlider
                  label={c.label}
                  volume={c.volume}
                  step={0.01}
                  disabled={!c.enabled}
                  onChange={(volume) => setChannel(c.index, { volume })}
                  between={
                    <button type="button" className="text-xs text-gray-400 hover:text-white" onClick={() => setChannel(c.index, { volume: 1 })}>
                      1
                    </button>
                  }
                />
              </div>
          ))}
        </div>
      )}
    </section>
  );
}
