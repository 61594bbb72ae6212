// What the channel files player and the recorder-file player share: the playhead and play state
// read from the shared playback state, seeks held inside the recording, the round play button, the
// position bar and the all-channels switches.

import { useEffect, useRef, type ReactNode } from "react";
import { Loader2, Pause, Play } from "lucide-react";
import { useAudioSyncActions, useAudioSyncSelector, usePlayheadListener } from "@/features/playback";

export interface PlayerTransport {
  isPlaying: boolean;
  time: number;
  /** The stream's length once known, else the recording's stored one, else 0. */
  length: number;
  /** Seeks, held between 0 and the length (when it is known); returns where it went. */
  seekTo(time: number): number;
  toggle(): void;
  play(): void;
}

/** The transport of a player whose element is owned through the shared playback state. Reports the
 *  playhead on every move and each change of the play state after the first render. */
export function usePlayerTransport(o: {
  duration?: number | null;
  onTimeChange(time: number): void;
  onPlayingChange?(playing: boolean): void;
}): PlayerTransport {
  const { seek, play, pause } = useAudioSyncActions();
  const isPlaying = useAudioSyncSelector((s) => s.isPlaying);
  const time = useAudioSyncSelector((s) => s.currentTime);
  const known = useAudioSyncSelector((s) => s.duration);
  const length = known > 0 ? known : o.duration && o.duration > 0 ? o.duration : 0;
  const cb = useRef(o);
  cb.current = o;

  usePlayheadListener((t) => cb.current.onTimeChange(t));
  const firstPlaying = useRef(true);
  useEffect(() => {
    if (firstPlaying.current) {
      firstPlaying.current = false;
      return;
    }
    cb.current.onPlayingChange?.(isPlaying);
  }, [isPlaying]);

  return {
    isPlaying,
    time,
    length,
    seekTo(t) {
      const target = Math.min(Math.max(0, t), length > 0 ? length : Math.max(0, t));
      seek(target, "audio");
      return target;
    },
    toggle: () => (isPlaying ? pause("audio") : play("audio")),
    play: () => play("audio"),
  };
}

export function PlayButton({ playing, loading, disabled, onClick }: { playing: boolean; loading: boolean; disabled: boolean; onClick(): void }) {
  return (
    <button
      type="button"
      className="rounded-full bg-blue-600 p-3 hover:bg-blue-500 disabled:opacity-50"
      aria-label={playing ? "Pause" : "Play"}
      disabled={disabled}
      onClick={onClick}
      data-play
    >
      {loading ? <Loader2 className="h-5 w-5 animate-spin" /> : playing ? <Pause className="h-5 w-5" /> : <Play className="h-5 w-5" />}
    </button>
  );
}

/** The filled share of the recording played; a click seeks to the time under the pointer. */
export function PositionBar({ time, length, onSeek }: { time: number; length: number; onSeek(time: number): void }) {
  const fraction = length > 0 ? Math.min(1, time / length) : 0;
  return (
    <div
      className="h-2 w-full cursor-pointer rounded bg-gray-700"
      role="slider"
      aria-label="Position"
      aria-valuemin={0}
      aria-valuemax={length}
      aria-valuenow={time}
      onClick={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        if (r.width > 0 && length > 0) onSeek(((e.clientX - r.left) / r.width) * length);
      }}
      data-progress
    >
      <div className="h-2 rounded bg-blue-500" style={{ width: `${fraction * 100}%` }} />
    </div>
  );
}

/** A channel's volume, 0–100 %, and the percentage beside it (the fader's rest goes between). */
export function VolumeSlider({ label, volume, step, disabled, onChange, between }: { label: string; volume: number; step: number; disabled?: boolean; onChange(volume: number): void; between?: ReactNode }) {
  const v = Math.min(1, Math.max(0, volume));
  return (
    <>
      <input
        type="range"
        min={0}
        max={1}
        step={step}
        value={v}
        disabled={disabled}
        aria-label={`Volume of ${label}`}
        onChange={(e) => onChange(Number(e.target.value))}
        className="flex-1"
      />
      {between}
      <span className="w-12 text-right">{Math.round(v * 100)}%</span>
    </>
  );
}

export function MuteAllButtons({ onSwitchAll }: { onSwitchAll(enabled: boolean): void }) {
  const button = "rounded bg-gray-700 px-2 py-1 text-xs hover:bg-gray-600";
  return (
    <>
      <button type="button" className={`ml-auto ${button}`} title="Mute all channels" onClick={() => onSwitchAll(false)}>
        Mute all
      </button>
      <button type="button" className={button} title="Unmute all channels" onClick={() => onSwitchAll(true)}>
        Unmute all
      </button>
    </>
  );
}
