// The listen trail as the editor runs it: a step on every playhead tick and whenever playing,
// the words or the switch change. Confirmed words go to the page without a save request.
import { useEffect, useRef } from "react";
import type { WordJson } from "@qeb/pipeline";
import { useAudioSyncStore, usePlayheadListener } from "@/features/playback";
import { listenTrailStep, type ListenTrailMemory } from "./listenTrail";

export function useListenTrail(words: WordJson[], isPlaying: boolean, enabled: boolean, setLocalWords: (words: WordJson[]) => void): void {
  const store = useAudioSyncStore();
  const latest = useRef({ words, enabled, setLocalWords });
  latest.current = { words, enabled, setLocalWords };
  const trail = useRef<ListenTrailMemory>({ lastTime: null, boundary: null });
  const wasOn = useRef(enabled);
  const run = (time: number) => {
    const l = latest.current;
    const next = listenTrailStep(trail.current, l.words, time, store.getSnapshot().isPlaying, l.enabled, () => new Date().toISOString());
    if (next) l.setLocalWords(next);
  };
  usePlayheadListener(run);
  useEffect(() => {
    if (enabled && !wasOn.current) trail.current = { lastTime: null, boundary: null };
    wasOn.current = enabled;
    run(store.getSnapshot().currentTime);
  }, [isPlaying, words, enabled]);
}
