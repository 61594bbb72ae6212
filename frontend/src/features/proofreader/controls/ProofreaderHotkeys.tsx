// The proofreader's playback and navigation keys. Draws nothing; every key goes through the
// page's one keymap, so "who owns a key" is decided in shortcuts.ts and frontend/README.md.
import { useRef } from "react";
import { type ShortcutHandler, useShortcut } from "@/shared/keyboard/keymap";
import { isTypingTarget } from "@/shared/keyboard/typing";
import { useAudioSyncStore } from "@/features/playback";
import { adjacentWordStart, arrowStep, clampSeek, seekLimit, type TimedWord, wordStepForward, wordStepTarget } from "./hotkeyRules";

export interface ProofreaderHotkeysProps {
  words: readonly TimedWord[];
  onToggleListenTrail?: () => void;
  onToggleWordTimings?: () => void;
}

const noMod = (e: KeyboardEvent) => !e.metaKey && !e.ctrlKey && !e.altKey;

export function ProofreaderHotkeys(props: ProofreaderHotkeysProps) {
  const store = useAudioSyncStore();
  const latest = useRef(props);
  latest.current = props;

  const state = () => store.getSnapshot();
  const limit = () => seekLimit(state().duration);

  // Never consumed: the editor, a dialog or a menu may close on the same press.
  useShortcut("proofreader.clearSelection", () => {
    state().setSelection(null, "hotkeys-escape");
    return false;
  });

  useShortcut("proofreader.playPause", (e) => {
    if (e.repeat) return false;
    const s = state();
    if (s.isPlaying) s.pause("hotkeys");
    else s.play("hotkeys");
  });

  useShortcut("proofreader.listenTrail", (e) => {
    const toggle = latest.current.onToggleListenTrail;
    if (e.repeat || !toggle) return false;
    toggle();
  });

  useShortcut("proofreader.wordTimings", (e) => {
    const toggle = latest.current.onToggleWordTimings;
    if (e.repeat || !toggle) return false;
    toggle();
  });

  useShortcut("proofreader.jumpOrigin", (e) => {
    const s = state();
    if (e.repeat || typeof s.jumpOriginTime !== "number" || !Number.isFinite(s.jumpOriginTime)) return false;
    s.returnToJumpOrigin();
  });

  useShortcut("proofreader.wordStep", (e) => {
    if (e.repeat || !noMod(e)) return false;
    const forward = wordStepForward(e);
    if (forward === null) return false;
    const s = state();
    s.seek(wordStepTarget(latest.current.words, s.currentTime, forward, limit()), "hotkeys-word-step");
  });

  const seekBy: ShortcutHandler = (e) => {
    const s = state();
    const step = arrowStep(e);
    s.seek(clampSeek(s.currentTime + (e.key === "ArrowLeft" ? -step : step), limit()), "hotkeys");
  };
  useShortcut("playback.seek", seekBy);
  useShortcut("proofreader.seekInText", seekBy);

  useShortcut("playback.jkl", (e) => {
    if (e.repeat || !noMod(e)) return false;
    const s = state();
    const key = e.key.toLowerCase();
    if (key === "j") s.seek(clampSeek(s.currentTime - 1, limit()), "hotkeys");
    else if (key === "k") s.pause("hotkeys");
    else s.play("hotkeys");
  });

  const wordBy: ShortcutHandler = (e) => {
    const s = state();
    const target = adjacentWordStart(latest.current.words, s.currentTime, e.key === "ArrowDown", limit());
    if (target !== null) s.seek(target, "hotkeys");
  };
  useShortcut("playback.word", wordBy);
  // Outside text fields Cmd/Ctrl+↑/↓ belongs to the mixer bar's playback rate.
  useShortcut("proofreader.wordInText", (e) => (isTypingTarget(e.target) ? wordBy(e) : false));

  useShortcut("playback.ends", (e) => {
    const s = state();
    if (e.key === "Home") s.seek(0, "hotkeys");
    else if (s.duration > 0) s.seek(s.duration, "hotkeys");
  });

  return null;
}
