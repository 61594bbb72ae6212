// The proofreader's playback and navigation keys, said once: which presses, where, and what they
// do. ProofreaderHotkeys binds them; the shortcuts overlay lists the first ones.
import { type ActionRun, defineActions } from "@/shared/actions";
import { shiftAltCombos } from "@/shared/keyboard/combos";
import { adjacentWordStart, arrowStep, clampSeek, seekLimit, type TimedWord, wordStepForward, wordStepTarget } from "./hotkeyRules";
import type { PlaybackContext, WordTimingsContext } from "./paletteActions";

export interface HotkeyContext extends PlaybackContext, WordTimingsContext {
  words: readonly TimedWord[];
  onToggleListenTrail?: () => void;
}

/** An arrow pair with no modifier, Shift, Alt or both (Cmd/Ctrl variants are separate: they also
 *  work while typing). */
const arrowCombos = shiftAltCombos;

const noMod = (e: KeyboardEvent) => !e.metaKey && !e.ctrlKey && !e.altKey;
const press = (how: ActionRun) => how.event!;
const limit = (c: HotkeyContext) => seekLimit(c.playback.duration);

const seekBy = (c: HotkeyContext, how: ActionRun) => {
  const e = press(how);
  const step = arrowStep(e);
  c.playback.seek(clampSeek(c.playback.currentTime + (e.key === "ArrowLeft" ? -step : step), limit(c)), "hotkeys");
};

const wordBy = (c: HotkeyContext, how: ActionRun) => {
  const target = adjacentWordStart(c.words, c.playback.currentTime, press(how).key === "ArrowDown", limit(c));
  if (target !== null) c.playback.seek(target, "hotkeys");
};

// The overlay lists the keys people learn first (in this order, after the mixer bar's Space); the
// others are found in the palette's tip and the control bar's titles.
export const hotkeyActions = defineActions<HotkeyContext>("proofreader", [
  {
    id: "playback.jkl",
    label: "Back 1s / Pause / Play",
    description: "Back 1s / Pause / Play",
    keys: { label: "J/K/L", combos: ["j", "Shift+j", "k", "Shift+k", "l", "Shift+l"], scope: "proofreader" },
    surfaces: ["shortcuts"],
    run: (c, how) => {
      const e = press(how);
      if (e.repeat || !noMod(e)) return false;
      const key = e.key.toLowerCase();
      if (key === "j") c.playback.seek(clampSeek(c.playback.currentTime - 1, limit(c)), "hotkeys");
      else if (key === "k") c.playback.pause("hotkeys");
      else c.playback.play("hotkeys");
    },
  },
  {
    id: "playback.seek",
    label: "Seek",
    description: "Seek ±2s (Shift=±5s, Alt=±0.5s)",
    keys: { label: "←/→", combos: arrowCombos("ArrowLeft", "ArrowRight"), scope: "proofreader" },
    surfaces: ["shortcuts"],
    run: seekBy,
  },
  {
    id: "playback.word",
    label: "Previous/Next word",
    description: "Previous/Next word",
    keys: { label: "↑/↓", combos: arrowCombos("ArrowUp", "ArrowDown"), scope: "proofreader" },
    surfaces: ["shortcuts"],
    run: wordBy,
  },
  {
    id: "playback.ends",
    label: "Start/End",
    description: "Start/End",
    keys: { label: "Home/End", combos: ["Home", "End"], scope: "proofreader" },
    surfaces: ["shortcuts"],
    run: (c, how) => {
      if (press(how).key === "Home") c.playback.seek(0, "hotkeys");
      else if (c.playback.duration > 0) c.playback.seek(c.playback.duration, "hotkeys");
    },
  },
  {
    id: "proofreader.wordStep",
    label: "Previous/Next word start",
    description: "Previous/Next word start",
    keys: { label: "</>", combos: ["<", "Shift+<", ">", "Shift+>", "Shift+,", "Shift+."], scope: "proofreader" },
    run: (c, how) => {
      const e = press(how);
      if (e.repeat || !noMod(e)) return false;
      const forward = wordStepForward(e);
      if (forward === null) return false;
      c.playback.seek(wordStepTarget(c.words, c.playback.currentTime, forward, limit(c)), "hotkeys-word-step");
    },
  },
  // In the transcript editor the plain arrows move the caret; with Cmd/Ctrl they still seek.
  {
    id: "proofreader.seekInText",
    label: "Seek while editing",
    description: "Seek while editing",
    keys: { label: "Cmd+←/→", combos: arrowCombos("ArrowLeft", "ArrowRight").map((k) => `Mod+${k}`), scope: "proofreader", allowWhileTyping: true },
    run: seekBy,
  },
  // Outside text fields Cmd/Ctrl+↑/↓ belongs to the mixer bar's playback rate.
  {
    id: "proofreader.wordInText",
    label: "Previous/Next word while editing",
    description: "Previous/Next word while editing",
    keys: { label: "Cmd+↑/↓", combos: ["Mod+ArrowUp", "Mod+ArrowDown"], scope: "proofreader", onlyWhileTyping: true },
    run: wordBy,
  },
  {
    id: "proofreader.listenTrail",
    label: "Toggle listen trail",
    description: "Toggle listen trail",
    keys: { label: "Cmd+P", combos: ["Mod+code:KeyP", "Mod+Shift+code:KeyP"], scope: "proofreader", allowWhileTyping: true },
    isEnabled: (c) => Boolean(c.onToggleListenTrail),
    run: (c, how) => (press(how).repeat ? false : c.onToggleListenTrail?.()),
  },
  // Escape clears the word selection everywhere, and leaves the same press to dialogs and menus.
  {
    id: "proofreader.clearSelection",
    label: "Clear selection",
    description: "Clear selection",
    keys: { label: "Escape", combos: ["Escape", "Shift+Escape"], scope: "proofreader", allowWhileTyping: true, passive: true },
    run: (c) => c.playback.setSelection(null, "hotkeys-escape"),
  },
]);

// Keys whose handler lives with the part that shows them.
export const pageKeyActions = defineActions<unknown>("proofreader", [
  // Control only: Cmd+S stays with the system (SuggestedSplitHint).
  {
    id: "proofreader.suggestedSplit",
    label: "Apply the suggested speaker split",
    description: "Apply the suggested speaker split",
    keys: { label: "Ctrl+S", combos: ["Mod+s"], scope: "proofreader", allowWhileTyping: true },
  },
  // Not while typing; inside the palette's field Cmd/Ctrl+K closes it (the page binds it).
  {
    id: "proofreader.commandPalette",
    label: "Command palette",
    description: "Command palette",
    keys: { label: "Cmd+K", combos: ["Mod+k"], scope: "proofreader" },
  },
]);
