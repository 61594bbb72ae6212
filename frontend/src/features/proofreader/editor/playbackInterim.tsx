// Stand-in for the shared playback state until the playback module lands; same names and shape.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";

export interface TimeSelection {
  start: number;
  end: number;
}
export interface WaveformWindow {
  startSec: number;
  durationSec: number;
}
export interface ScrollPulse {
  timeSec: number;
  id: number;
  scrollSource: string;
}

export interface AudioSyncValue {
  currentTime: number;
  duration: number;
  isPlaying: boolean;
  selection: TimeSelection | null;
  waveformZoom: WaveformWindow;
  transcriptScrollPulse: ScrollPulse | null;
  jumpOriginTime: number | null;
  seek: (time: number, tag: string) => void;
  setTimeExternal: (time: number, tag: string) => void;
  play: (tag: string) => void;
  pause: (tag: string) => void;
  setSelection: (sel: TimeSelection | null, tag: string) => void;
  registerDuration: (sec: number) => void;
  setWaveformZoom: (w: WaveformWindow, tag: string) => void;
  returnToJumpOrigin: () => void;
  requestTranscriptScrollToTime: (time: number, source: string) => void;
  isTranscriptWaveformLinkPaused: () => boolean;
}

const Ctx = createContext<AudioSyncValue | null>(null);

export function AudioSyncProvider({ children }: { children: ReactNode }) {
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [isPlaying, setIsPlaying] = useState(false);
  const [selection, setSel] = useState<TimeSelection | null>(null);
  const [waveformZoom, setZoom] = useState<WaveformWindow>({ startSec: 0, durationSec: 22 });
  const [transcriptScrollPulse, setPulse] = useState<ScrollPulse | null>(null);
  const [jumpOriginTime, setJumpOrigin] = useState<number | null>(null);
  const timeRef = useRef(0);
  timeRef.current = currentTime;
  const seek = useCallback((time: number, tag: string) => {
    const target = Math.max(0, time);
    if (tag !== "jump-origin-return" && Math.abs(target - timeRef.current) >= 0.35) setJumpOrigin(timeRef.current);
    setCurrentTime(target);
  }, []);
  const setTimeExternal = useCallback((time: number) => setCurrentTime(time), []);
  const play = useCallback(() => setIsPlaying(true), []);
  const pause = useCallback(() => setIsPlaying(false), []);
  const setSelection = useCallback((s: TimeSelection | null) => setSel(s), []);
  const registerDuration = useCallback((s: number) => {
    if (s > 0) setDuration(s);
  }, []);
  const setWaveformZoom = useCallback((w: WaveformWindow) => setZoom(w), []);
  const returnToJumpOrigin = useCallback(() => {
    if (jumpOriginTime === null) return;
    setJumpOrigin(timeRef.current);
    setCurrentTime(Math.max(0, jumpOriginTime));
    setPulse({ timeSec: jumpOriginTime, id: Date.now(), scrollSource: "simple-proofreader-control-bar" });
  }, [jumpOriginTime]);
  const requestTranscriptScrollToTime = useCallback((time: number, source: string) => setPulse({ timeSec: time, id: Date.now(), scrollSource: source }), []);
  const isTranscriptWaveformLinkPaused = useCallback(() => false, []);
  const value = useMemo(
    () => ({ currentTime, duration, isPlaying, selection, waveformZoom, transcriptScrollPulse, jumpOriginTime, seek, setTimeExternal, play, pause, setSelection, registerDuration, setWaveformZoom, returnToJumpOrigin, requestTranscriptScrollToTime, isTranscriptWaveformLinkPaused }),
    [currentTime, duration, isPlaying, selection, waveformZoom, transcriptScrollPulse, jumpOriginTime, seek, setTimeExternal, play, pause, setSelection, registerDuration, setWaveformZoom, returnToJumpOrigin, requestTranscriptScrollToTime, isTranscriptWaveformLinkPaused],
  );
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

export function useAudioSync(): AudioSyncValue {
  const v = useContext(Ctx);
  if (!v) throw new Error("useAudioSync must be used within an AudioSyncProvider");
  return v;
}

export const SEEK_LEAD_IN_SEC = 0.2;
export const CHANNEL_COLORS = ["#3b82f6", "#10b981", "#f59e0b", "#ef4444"] as const;
export function channelColor(channel: number): string {
  return CHANNEL_COLORS[Math.min(3, Math.max(0, Math.floor(channel)))]!;
}
