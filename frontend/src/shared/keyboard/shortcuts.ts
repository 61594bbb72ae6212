// Every keyboard shortcut of the program, in the order the shortcuts overlay lists them. A part
// of the page acts on a shortcut by binding a handler to its id (useShortcut); what the key is,
// where it applies and whether it works while typing are said here once.

/** Where a shortcut applies. "global" shortcuts work wherever their handler is mounted; a
 *  shortcut of another scope works only while that scope is entered (useKeyScope), and the
 *  innermost entered scope is tried first, so a page's binding wins over a global one. */
export type KeyScope = "global" | "proofreader";

export interface ShortcutDef {
  id: string;
  /** The key as the overlay shows it. */
  label: string;
  description: string;
  /** The key presses that fire it ("Mod" is Cmd or Ctrl). None: the part that acts on it is not
   *  built yet, the overlay still lists it. */
  combos: readonly string[];
  scope: KeyScope;
  /** Fires even while the focus is in a text field (for keys that type nothing). */
  allowWhileTyping: boolean;
  /** Listed in the shortcuts overlay (false for keys of a transient screen, like the start screen). */
  listed: boolean;
}

const shortcut = (def: Omit<ShortcutDef, "listed" | "allowWhileTyping"> & Partial<ShortcutDef>): ShortcutDef => ({
  listed: true,
  allowWhileTyping: false,
  ...def,
});

/** An arrow pair with no modifier, Shift, Alt or both (Cmd/Ctrl variants are separate: they also
 *  work while typing). */
function arrowCombos(...keys: string[]): string[] {
  return keys.flatMap((k) => [k, `Shift+${k}`, `Alt+${k}`, `Shift+Alt+${k}`]);
}

function modArrowCombos(...keys: string[]): string[] {
  return arrowCombos(...keys).map((c) => `Mod+${c}`);
}

// The overlay lists the keys people learn first; the proofreader's other keys are listed in
// frontend/README.md (Keyboard) and in the command palette's tip.
export const SHORTCUTS = [
  shortcut({ id: "playback.toggle", label: "Space", description: "Play/Pause", combos: [], scope: "proofreader" }),
  shortcut({ id: "playback.jkl", label: "J/K/L", description: "Back 1s / Pause / Play", combos: ["j", "Shift+j", "k", "Shift+k", "l", "Shift+l"], scope: "proofreader" }),
  shortcut({ id: "playback.seek", label: "←/→", description: "Seek ±2s (Shift=±5s, Alt=±0.5s)", combos: arrowCombos("ArrowLeft", "ArrowRight"), scope: "proofreader" }),
  shortcut({ id: "playback.word", label: "↑/↓", description: "Previous/Next word", combos: arrowCombos("ArrowUp", "ArrowDown"), scope: "proofreader" }),
  shortcut({ id: "playback.ends", label: "Home/End", description: "Start/End", combos: ["Home", "End"], scope: "proofreader" }),
  shortcut({ id: "proofreader.wordStep", label: "</>", description: "Previous/Next word start", combos: ["<", "Shift+<", ">", "Shift+>", "Shift+,", "Shift+."], scope: "proofreader" , listed: false }),
  // In the transcript editor the plain arrows move the caret; with Cmd/Ctrl they still seek.
  shortcut({ id: "proofreader.seekInText", label: "Cmd+←/→", description: "Seek while editing", combos: modArrowCombos("ArrowLeft", "ArrowRight"), scope: "proofreader", allowWhileTyping: true, listed: false }),
  shortcut({ id: "proofreader.wordInText", label: "Cmd+↑/↓", description: "Previous/Next word while editing", combos: ["Mod+ArrowUp", "Mod+ArrowDown"], scope: "proofreader", allowWhileTyping: true, listed: false }),
  shortcut({ id: "proofreader.playPause", label: "Cmd+Space", description: "Play/Pause, also while editing", combos: ["Mod+code:Space", "Mod+Shift+code:Space"], scope: "proofreader", allowWhileTyping: true , listed: false }),
  shortcut({ id: "proofreader.listenTrail", label: "Cmd+P", description: "Toggle listen trail", combos: ["Mod+code:KeyP", "Mod+Shift+code:KeyP"], scope: "proofreader", allowWhileTyping: true , listed: false }),
  shortcut({ id: "proofreader.wordTimings", label: "Cmd+T", description: "Toggle active-word timing debug", combos: ["Mod+code:KeyT"], scope: "proofreader", allowWhileTyping: true , listed: false }),
  shortcut({ id: "proofreader.jumpOrigin", label: "Cmd+Shift+J", description: "Return to where you jumped from", combos: ["Mod+Shift+code:KeyJ"], scope: "proofreader", allowWhileTyping: true , listed: false }),
  // Escape clears the word selection everywhere, and leaves the same press to dialogs and menus.
  shortcut({ id: "proofreader.clearSelection", label: "Escape", description: "Clear selection", combos: ["Escape", "Shift+Escape"], scope: "proofreader", allowWhileTyping: true, listed: false }),
  shortcut({ id: "proofreader.laserPointer", label: "Cmd+Shift+L", description: "Laser pointer on/off", combos: ["Mod+Shift+l"], scope: "proofreader" , listed: false }),
  shortcut({ id: "proofreader.laserPointerOff", label: "Escape", description: "Laser pointer off", combos: ["Escape"], scope: "proofreader", allowWhileTyping: true, listed: false }),
  // Control only: Cmd+S stays with the system.
  shortcut({ id: "proofreader.suggestedSplit", label: "Ctrl+S", description: "Apply the suggested speaker split", combos: ["Mod+s"], scope: "proofreader", allowWhileTyping: true , listed: false }),
  shortcut({ id: "proofreader.commandPalette", label: "Cmd+K", description: "Command palette", combos: ["Mod+k"], scope: "proofreader", listed: false }),
  shortcut({
    id: "overlay.playback",
    label: "Cmd+,",
    description: "Open Playback Settings",
    combos: ["Mod+,"],
    scope: "global",
    allowWhileTyping: true,
  }),
  // Never while typing: there it must stay a question mark.
  shortcut({ id: "overlay.shortcuts", label: "Shift+?", description: "Open Shortcuts", combos: ["Shift+?", "Shift+/"], scope: "global" }),
  shortcut({
    id: "debugConsole.toggle",
    label: "Cmd+D",
    description: "Toggle Debug Console",
    combos: ["Mod+d"],
    scope: "global",
    allowWhileTyping: true,
  }),
  shortcut({
    id: "cloud.endpointSwitch",
    label: "Cmd+Shift+U",
    description: "Switch the cloud API between the production service and the local development server (port 3000)",
    combos: ["Mod+Shift+u"],
    scope: "global",
  }),
  shortcut({
    id: "startup.skip",
    label: "Escape",
    description: "Skip the start screen",
    combos: ["Escape"],
    scope: "global",
    allowWhileTyping: true,
    listed: false,
  }),
] as const satisfies readonly ShortcutDef[];

export type ShortcutId = (typeof SHORTCUTS)[number]["id"];

export const LISTED_SHORTCUTS: readonly ShortcutDef[] = SHORTCUTS.filter((s) => s.listed);
