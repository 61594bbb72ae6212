// The listen trail as the editor runs it: a step on every playhead tick and whenever playing,
// the words or the switch change; the page's keys (its shared input activity) hold the marks back
// until the typing pauses. Heard words go to the page without a save request; the editor's own
// saves take the gathered ones along, and so does whatever reads the page's list to change it
// (through `attachPendingMarks`).
import { createContext, useEffect, useRef } from "react";
import type { WordJson } from "@qeb/pipeline";
import { useAudioSyncStore, usePlayheadListener } from "@/features/playback";
import { inputActivity } from "@/shared/keyboard/inputActivity";
import { createListenTrail, type HeardMarks, type ListenTrail } from "./listenTrail";

/** The editor's gathered heard marks, for its blocks' decorations. */
export const HeardMarksContext = createContext<HeardMarks | null>(null);

/** Returns the trail: what the editor hands a list to be saved through (`absorb`: the gathered
 *  marks put on it) and the marks gathered, which the decorations show until they are applied.
 *  `currentWords` reads the newest list as it is (never putting the marks on it). */
export function useListenTrail(
  words: WordJson[],
  isPlaying: boolean,
  enabled: boolean,
  setLocalWords: (words: WordJson[]) => void,
  currentWords?: () => WordJson[],
  attachPendingMarks?: (flush: () => void) => () => void,
): ListenTrail {
  const store = useAudioSyncStore();
  const latest = useRef({ words, enabled, setLocalWords, currentWords });
  latest.current = { words, enabled, setLocalWords, currentWords };
  const trail = useRef<ListenTrail | null>(null);
  trail.current ??= createListenTrail({
    // The newest list: marks put on a rendered one behind it would undo the change in between.
    words: () => latest.current.currentWords?.() ?? latest.current.words,
    setWords: (next) => latest.current.setLocalWords(next),
    nowIso: () => new Date().toISOString(),
    input: inputActivity,
  });
  const wasOn = useRef(enabled);
  const run = (time: number) => trail.current!.step(time, store.getSnapshot().isPlaying, latest.current.enabled);
  usePlayheadListener(run);
  useEffect(() => {
    const t = trail.current!;
    if (enabled && !wasOn.current) t.restart();
    // Words heard while the switch was on keep their marks.
    if (!enabled && wasOn.current) t.flush();
    wasOn.current = enabled;
    run(store.getSnapshot().currentTime);
  }, [isPlaying, words, enabled]);
  useEffect(() => {
    inputActivity.watch();
    const t = trail.current!;
    return () => {
      t.flush();
      t.dispose();
    };
  }, []);
  useEffect(() => attachPendingMarks?.(() => trail.current!.flush()), [attachPendingMarks]);
  return trail.current;
}
