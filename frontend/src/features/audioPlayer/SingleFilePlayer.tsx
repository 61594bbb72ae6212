// One playable file: its stored mix waveform with selection and checkpoints, transport, speed.
// The element is owned through the shared playback state, so the waveform, the buttons and the
// page's insights all read one playhead.

import { useEffect, useState } from "react";
import { MIX_CHANNEL, releaseElement, useAudioSync, useMediaElementOwner, useMediaPlatform, usePlaybackChunks, WaveformBar } from "@/features/playback";
import type { PlayerCheckpoint } from "./checkpoints";
import { formatDurationShort } from "@/domain/words/wordDiagnostics";

export interface PeaksData {
  duration: number;
  min: Float32Array;
  max: Float32Array;
}

export const SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;

export interface SingleFilePlayerProps {
  audioSrc: string;
  peaks: PeaksData | null;
  duration?: number | null;
  checkpoints: PlayerCheckpoint[];
  onAddCheckpoint(time: number, note?: string): void;
  onTranscribeSelection(start: number, end: number): void;
  audioTimeToLocalTime(time: number): string;
  /** The file behind audioSrc: a long one plays from short chunks. */
  sourcePath?: string | null;
}

export function SingleFilePlayer({
  audioSrc,
  peaks,
  duration,
  checkpoints,
  onAddCheckpoint,
  onTranscribeSelection,
  audioTimeToLocalTime,
  sourcePath,
}: SingleFilePlayerProps) {
  const platform = useMediaPlatform();
  const sync = useAudioSync();
  const { currentTime, selection, isPlaying, seek, setSelection, play, pause } = sync;
  const [el, setEl] = useState<HTMLAudioElement | null>(null);
  const [speed, setSpeed] = useState(1);

  // A new element for each file; the old one stops and lets its file go.
  useEffect(() => {
    if (!audioSrc) return;
    const a = platform.createAudio();
    a.preload = "auto";
    setEl(a);
    return () => {
      releaseElement(a);
      setEl(null);
    };
  }, [audioSrc, platform]);
  const chunks = usePlaybackChunks([{ path: sourcePath, channel: MIX_CHANNEL }]);
  useMediaElementOwner(el, { src: audioSrc || null, chunks: chunks.rows, chunksPending: chunks.pending });

  const [loadError, setLoadError] = useState(false);
  useEffect(() => {
    if (!el) return;
    setLoadError(false);
    const failed = () => {
      console.error("Failed to load audio file", el.error?.message || `media error ${el.error?.code ?? ""}`);
      setLoadError(true);
    };
    el.addEventListener("error", failed);
    return () => el.removeEventListener("error", failed);
  }, [el]);

  // The rate alone changes; position and playing state stay as they are.
  useEffect(() => {
    if (el) el.playbackRate = speed;
  }, [el, speed]);

  const length = peaks?.duration || duration || sync.duration || 0;
  const sel = selection && selection.end > selection.start ? selection : null;
  const segments = checkpoints.map((c) => ({ start: c.time, end: c.time, color: "#10b981" }));

  const toggle = () => (isPlaying ? pause("waveform") : play("waveform"));
  const playSelection = () => {
    if (!sel) return;
    seek(sel.start, "waveform");
    toggle();
  };
  const addCheckpoint = () => {
    const answer = window.prompt("Add a note for this checkpoint (optional):");
    onAddCheckpoint(currentTime, answer ? answer : undefined);
  };
  const transcribe = () => {
    if (!sel) {
      window.alert("Please make a selection first");
      return;
    }
    if (window.confirm(`Transcribe selection from ${formatDurationShort(sel.end - sel.start)}?`)) onTranscribeSelection(sel.start, sel.end);
  };

  const button = "rounded bg-slate-700 px-3 py-1.5 text-sm text-white hover:bg-slate-600 disabled:opacity-40";
  return (
    <section className="space-y-3 rounded-lg bg-gray-800 p-4 text-gray-100" data-single-file-player>
      <div className="relative" style={{ cursor: "crosshair" }}>
        <WaveformBar
          src={audioSrc}
          currentTime={currentTime}
          onSeek={(t) => seek(t, "waveform")}
          durationHint={length}
          segments={segments}
          height={128}
          waveColor="#9ca3af"
          bgColor="#1f2937"
          precomputed={peaks}
          requirePrecomputed
          selection={sel}
          onSelectionChange={(s) => setSelection(s, "waveform")}
          showFormatBadge={false}
        />
        {!peaks && (
          <div className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm text-gray-400">Loading waveform…</div>
        )}
      </div>
      {loadError && (
        <div className="rounded border border-red-700 bg-red-900/40 p-2 text-sm text-red-200" role="alert">
          Failed to load audio file
        </div>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <button type="button" className={button} disabled={!audioSrc} onClick={toggle} data-play>
          {isPlaying ? "Pause" : "Play"}
        </button>
        <button type="button" className={button} disabled={!sel} onClick={playSelection}>
          Play Selection
        </button>
        <button type="button" className={button} disabled={!audioSrc} onClick={addCheckpoint}>
          Add Checkpoint
        </button>
        {/* Stays clickable without a selection so it can say what is missing. */}
        <button type="button" className={`${button} ${sel ? "" : "opacity-60"}`} aria-disabled={!sel} onClick={transcribe}>
          Transcribe Selection
        </button>
        <label className="ml-auto flex items-center gap-2 text-sm">
          Speed:
          {/* The web view draws a native select in the light theme unless told otherwise. */}
          <select
            className="appearance-none rounded bg-slate-700 px-3 py-1 text-white [color-scheme:dark]"
            value={speed}
            onChange={(e) => setSpeed(Number(e.target.value))}
            aria-label="Speed"
          >
            {SPEEDS.map((s) => (
              <option key={s} value={s}>{`${s}×`}</option>
            ))}
          </select>
        </label>
      </div>
      <div className="grid grid-cols-3 gap-2 text-sm">
        <div>
          <div className="text-gray-400">Start</div>
          <div>{audioTimeToLocalTime(0)}</div>
        </div>
        <div>
          <div className="text-gray-400">End</div>
          <div>{audioTimeToLocalTime(length)}</div>
        </div>
        <div>
          <div className="text-gray-400">Duration</div>
          <div>{formatDurationShort(length)}</div>
        </div>
      </div>
      <div className="text-sm text-gray-300" data-current-time={currentTime.toFixed(2)}>
        Current: {audioTimeToLocalTime(currentTime)} ({currentTime.toFixed(2)}s)
        {sel && <span className="ml-4">Selection: {formatDurationShort(sel.end - sel.start)}</span>}
      </div>
      {sel && (
        <div className="rounded border border-blue-500/40 bg-blue-500/10 p-3 text-sm" data-selection-box>
          <div className="font-medium">Selection Active</div>
          <div>
            Start: {audioTimeToLocalTime(sel.start)} ({sel.start.toFixed(2)}s)
          </div>
          <div>
            End: {audioTimeToLocalTime(sel.end)} ({sel.end.toFixed(2)}s)
          </div>
          <div>Duration: {formatDurationShort(sel.end - sel.start)}</div>
        </div>
      )}
    </section>
  );
}
