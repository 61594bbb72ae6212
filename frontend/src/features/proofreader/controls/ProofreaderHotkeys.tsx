// The proofreader's playback and navigation keys. Draws nothing; the keys and what they do are
// defined once (keyActions.ts, paletteActions.ts) and go through the page's one keymap.
import { useMemo } from "react";
import { useActionKeys } from "@/shared/keyboard/keymap";
import { useAudioSyncStore } from "@/features/playback";
import type { TimedWord } from "./hotkeyRules";
import { type HotkeyContext, hotkeyActions } from "./keyActions";
import { paletteKeyActions } from "./paletteActions";

export interface ProofreaderHotkeysProps {
  words: readonly TimedWord[];
  onToggleListenTrail?: () => void;
  onToggleWordTimings?: () => void;
}

const BOUND = [...hotkeyActions, paletteKeyActions.playPause, paletteKeyActions.returnToOrigin, paletteKeyActions.wordTimings];

export function ProofreaderHotkeys({ words, onToggleListenTrail, onToggleWordTimings }: ProofreaderHotkeysProps) {
  const store = useAudioSyncStore();
  // The playback state is read at the press (this draws nothing and does not follow the playhead).
  const ctx = useMemo<HotkeyContext>(
    () => ({
      get playback() {
        return store.getSnapshot();
      },
      words,
      onToggleListenTrail,
      onToggleWordTimings,
    }),
    [store, words, onToggleListenTrail, onToggleWordTimings],
  );
  useActionKeys<HotkeyContext>(BOUND, ctx);
  return null;
}
