// The proofreader's named actions: what each is called, what finds it in the palette, its keys,
// when it is greyed out and what it does. The palette lists them from the program's registry in
// this order; the hotkeys, the laser pointer and the palette run the same definitions.
import type { TimeSelection } from "@/features/playback";
import { type ActionDef, type ActionRun, defineActions } from "@/shared/actions";

/** The shared playback state as the actions use it (the store's value). */
export interface ActionPlayback {
  currentTime: number;
  duration: number;
  isPlaying: boolean;
  selection: TimeSelection | null;
  jumpOriginTime: number | null;
  play(tag: string): void;
  pause(tag: string): void;
  seek(time: number, tag: string): void;
  setSelection(selection: TimeSelection | null, tag: string): void;
  returnToJumpOrigin(): void;
}

export interface PaletteCallbacks {
  checkpoints: ReadonlyArray<{ time: number }>;
  onAddCheckpoint: (time: number) => void;
  onToggleInsights: () => void;
  onToggleDebugCompare: () => void;
  onExpandChannelMixer: () => void;
  onOpenTextCleanup?: () => void;
  /** Absent while the page has no language model to format with: the actions stay listed, greyed. */
  onCopySelectionQA?: (range: TimeSelection) => void | Promise<void>;
  onConvertSelectionQA?: (range: TimeSelection) => void | Promise<void>;
  onConfirmWordSelection?: (range: TimeSelection) => void | Promise<void>;
  laserPointerOn?: boolean;
  onToggleLaserPointer?: () => void;
  wordTimingsOn?: boolean;
  onToggleWordTimings?: () => void;
}

export interface PlaybackContext {
  playback: ActionPlayback;
}
export type LaserContext = Pick<PaletteCallbacks, "laserPointerOn" | "onToggleLaserPointer">;
export type WordTimingsContext = Pick<PaletteCallbacks, "wordTimingsOn" | "onToggleWordTimings">;
export type PaletteContext = PlaybackContext & PaletteCallbacks;

export const NO_SELECTION_MESSAGE = "No selection. Click words in the transcript to select a time range first.";

/** m:ss.s with a floor at 0: 65.3 → "1:05.3", 5 → "0:05.0". */
export function formatOriginTime(seconds: number): string {
  const t = Math.max(0, seconds);
  const minutes = Math.floor(t / 60);
  const rest = (t - minutes * 60).toFixed(1).padStart(4, "0");
  return `${minutes}:${rest}`;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function currentSelection(selection: TimeSelection | null): TimeSelection | null {
  return selection && selection.end > selection.start ? selection : null;
}

/** The origin a key-run action reports to the playback state. */
const via = (how: ActionRun) => (how.source === "keys" ? "hotkeys" : "palette");
/** Toggles run once per press: a held key does not flicker them. */
const repeated = (how: ActionRun) => how.event?.repeat === true;

const sortedCheckpoints = (c: PaletteCallbacks) => c.checkpoints.map((cp) => Math.max(0, cp.time)).sort((a, b) => a - b);

/** The three selection actions: without a selection they say so instead of acting. */
const onSelection =
  (pick: (c: PaletteCallbacks) => ((r: TimeSelection) => void | Promise<void>) | undefined, after?: (c: PaletteContext) => void) =>
  async (c: PaletteContext) => {
    const sel = currentSelection(c.playback.selection);
    if (!sel) throw new Error(NO_SELECTION_MESSAGE);
    await pick(c)?.(sel);
    after?.(c);
  };

const [playPause, returnToOrigin] = defineActions<PlaybackContext>("proofreader", [
  {
    id: "play-pause",
    label: (c) => (c.playback.isPlaying ? "Pause audio" : "Play audio"),
    keywords: ["play", "pause", "audio", "space", "cmd", "ctrl", "shortcut"],
    keys: { label: "Cmd+Space", combos: ["Mod+code:Space", "Mod+Shift+code:Space"], scope: "proofreader", allowWhileTyping: true },
    description: "Play/Pause, also while editing",
    surfaces: ["palette"],
    run: (c, how) => {
      if (repeated(how)) return false;
      if (c.playback.isPlaying) c.playback.pause(via(how));
      else c.playback.play(via(how));
    },
  },
  {
    id: "return-jump-origin",
    label: (c) => (finite(c.playback.jumpOriginTime) ? `Return to ${formatOriginTime(c.playback.jumpOriginTime)} (where you came from)` : "Return to jump origin"),
    keywords: ["return", "jump", "origin", "back", "previous", "where", "came", "swap"],
    keys: { label: "Cmd+Shift+J", combos: ["Mod+Shift+code:KeyJ"], scope: "proofreader", allowWhileTyping: true },
    description: "Return to where you jumped from",
    surfaces: ["palette"],
    isEnabled: (c) => finite(c.playback.jumpOriginTime),
    run: (c, how) => (repeated(how) ? false : c.playback.returnToJumpOrigin()),
  },
]);

export const [laserPointer, laserPointerOff] = defineActions<LaserContext>("proofreader", [
  {
    id: "laser-pointer",
    label: (c) => (c.laserPointerOn ? "Hide laser pointer" : "Show laser pointer"),
    keywords: ["laser", "pointer", "present", "highlight", "spot", "demo"],
    keys: { label: "Cmd+Shift+L", combos: ["Mod+Shift+l"], scope: "proofreader" },
    description: "Laser pointer on/off",
    surfaces: ["palette"],
    isEnabled: (c) => Boolean(c.onToggleLaserPointer),
    run: (c) => c.onToggleLaserPointer?.(),
  },
  // Other Escape owners still run (the selection clears too): the press is prevented, not claimed.
  {
    id: "laser-pointer-off",
    label: "Laser pointer off",
    keys: { label: "Escape", combos: ["Escape"], scope: "proofreader", allowWhileTyping: true, passive: true },
    isEnabled: (c) => Boolean(c.laserPointerOn && c.onToggleLaserPointer),
    run: (c, how) => {
      how.event?.preventDefault();
      c.onToggleLaserPointer?.();
    },
  },
]);

const [wordTimings] = defineActions<WordTimingsContext>("proofreader", [
  {
    id: "toggle-word-timings",
    label: (c) => `${c.wordTimingsOn ? "Hide" : "Show"} active-word timing debug (⌘T)`,
    keywords: ["word", "timings", "timestamp", "json", "start", "end", "transcript", "debug", "confidence", "whisper"],
    keys: { label: "Cmd+T", combos: ["Mod+code:KeyT"], scope: "proofreader", allowWhileTyping: true },
    description: "Toggle active-word timing debug",
    surfaces: ["palette"],
    isEnabled: (c) => Boolean(c.onToggleWordTimings),
    run: (c, how) => (repeated(how) ? false : c.onToggleWordTimings?.()),
  },
]);

const inPalette = (defs: ActionDef<PaletteContext>[]) => defs.map((d) => ({ ...d, surfaces: ["palette"] as const }));

const jumps = inPalette(defineActions<PaletteContext>("proofreader", [
  {
    id: "jump-back-5",
    label: "Jump back 5s",
    keywords: ["jump", "back", "rewind", "seconds"],
    run: (c) => c.playback.seek(Math.max(0, c.playback.currentTime - 5), "palette"),
  },
  {
    id: "jump-forward-5",
    label: "Jump forward 5s",
    keywords: ["jump", "forward", "skip", "seconds"],
    run: (c) => c.playback.seek(c.playback.currentTime + 5, "palette"),
  },
  {
    id: "checkpoint-next",
    label: "Next checkpoint",
    keywords: ["checkpoint", "next", "jump"],
    isEnabled: (c) => c.checkpoints.length > 0,
    run: (c) => {
      const next = sortedCheckpoints(c).find((t) => t > c.playback.currentTime);
      if (next !== undefined) c.playback.seek(next, "checkpoint");
    },
  },
  {
    id: "checkpoint-prev",
    label: "Previous checkpoint",
    keywords: ["checkpoint", "prev", "back", "jump"],
    isEnabled: (c) => c.checkpoints.length > 0,
    run: (c) => {
      const prev = sortedCheckpoints(c).filter((t) => t < c.playback.currentTime).at(-1);
      if (prev !== undefined) c.playback.seek(prev, "checkpoint");
    },
  },
  {
    id: "checkpoint-add",
    label: "Add checkpoint at current time",
    keywords: ["checkpoint", "add", "mark"],
    run: (c) => c.onAddCheckpoint(c.playback.currentTime),
  },
]));

const pageActions = inPalette(defineActions<PaletteContext>("proofreader", [
  { id: "toggle-insights", label: "Toggle insights drawer", keywords: ["insights", "drawer", "review", "toggle"], run: (c) => c.onToggleInsights() },
  {
    id: "toggle-debug-compare",
    label: "Toggle debug / compare panel",
    keywords: ["debug", "compare", "reference", "toggle"],
    run: (c) => c.onToggleDebugCompare(),
  },
  {
    id: "multi-channel-focus",
    label: "Open sticky channel mixer (Advanced)",
    keywords: ["multi", "channel", "trm", "controls", "mixer", "waveform", "advanced"],
    run: (c) => c.onExpandChannelMixer(),
  },
  {
    id: "open-text-cleanup",
    label: "Open text cleanup (regex recipes)",
    keywords: ["regex", "recipe", "find", "replace", "macro", "cleanup", "text"],
    isAvailable: (c) => Boolean(c.onOpenTextCleanup),
    run: (c) => c.onOpenTextCleanup?.(),
  },
  {
    id: "convert-selection-qa",
    label: "Convert current selection to Q&A",
    keywords: ["q&a", "qa", "convert", "selection", "llm"],
    isEnabled: (c) => Boolean(currentSelection(c.playback.selection) && c.onConvertSelectionQA),
    run: onSelection((c) => c.onConvertSelectionQA),
  },
  {
    id: "copy-selection-qa",
    label: "Copy selection as Q&A",
    keywords: ["q&a", "qa", "copy", "selection", "llm"],
    isEnabled: (c) => Boolean(currentSelection(c.playback.selection) && c.onCopySelectionQA),
    run: onSelection((c) => c.onCopySelectionQA),
  },
  {
    id: "confirm-word-selection",
    label: "Confirm selection (mark words reviewed)",
    keywords: ["confirm", "selection", "reviewed", "words", "approve"],
    isAvailable: (c) => Boolean(c.onConfirmWordSelection),
    isEnabled: (c) => currentSelection(c.playback.selection) !== null,
    run: onSelection(
      (c) => c.onConfirmWordSelection,
      (c) => c.playback.setSelection(null, "palette"),
    ),
  },
]));

/** In the palette's order. */
export const paletteActions: ActionDef<PaletteContext>[] = [
  playPause,
  laserPointer,
  wordTimings,
  ...jumps,
  returnToOrigin,
  ...pageActions,
];

/** The palette actions the page's hotkeys run by key (the laser pointer binds its own). */
export const paletteKeyActions = { playPause, returnToOrigin, wordTimings };

/** Substring search over the label and keywords, in list order; an empty query keeps all. */
export function filterActions<A extends { label: string; keywords: readonly string[] }>(actions: readonly A[], query: string): A[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...actions];
  return actions.filter((a) => [a.label, ...a.keywords].join(" ").toLowerCase().includes(q));
}
