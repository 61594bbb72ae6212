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

export const SHORTCUTS = [
  shortcut({ id: "playback.toggle", label: "Space", description: "Play/Pause", combos: [], scope: "proofreader" }),
  shortcut({ id: "playback.jkl", label: "J/K/L", description: "Back 1s / Pause / Play", combos: [], scope: "proofreader" }),
  shortcut({ id: "playback.seek", label: "←/→", description: "Seek ±2s (Shift=±5s, Alt=±0.5s)", combos: [], scope: "proofreader" }),
  shortcut({ id: "playback.word", label: "↑/↓", description: "Previous/Next word", combos: [], scope: "proofreader" }),
  shortcut({ id: "playback.ends", label: "Home/End", description: "Start/End", combos: [], scope: "proofreader" }),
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
