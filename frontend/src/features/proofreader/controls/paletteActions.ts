// The command palette's actions: what each one is called, what finds it, when it is greyed out
// and what it does. Rebuilt from the latest values on every render of the palette.
import type { TimeSelection } from "@/features/playback";

export interface PaletteAction {
  id: string;
  label: string;
  keywords: readonly string[];
  disabled: boolean;
  run: () => void | Promise<void>;
}

export interface PalettePlayback {
  currentTime: number;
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

export function buildPaletteActions(p: PalettePlayback, c: PaletteCallbacks): PaletteAction[] {
  const sel = currentSelection(p.selection);
  const times = c.checkpoints.map((cp) => Math.max(0, cp.time)).sort((a, b) => a - b);
  const onSelection = (fn: ((r: TimeSelection) => void | Promise<void>) | undefined, after?: () => void) => async () => {
    if (!sel) throw new Error(NO_SELECTION_MESSAGE);
    await fn?.(sel);
    after?.();
  };
  const actions: Array<PaletteAction | null> = [
    {
      id: "play-pause",
      label: p.isPlaying ? "Pause audio" : "Play audio",
      keywords: ["play", "pause", "audio", "space", "cmd", "ctrl", "shortcut"],
      disabled: false,
      run: () => (p.isPlaying ? p.pause("palette") : p.play("palette")),
    },
    {
      id: "laser-pointer",
      label: c.laserPointerOn ? "Hide laser pointer" : "Show laser pointer",
      keywords: ["laser", "pointer", "present", "highlight", "spot", "demo"],
      disabled: !c.onToggleLaserPointer,
      run: () => c.onToggleLaserPointer?.(),
    },
    {
      id: "toggle-word-timings",
      label: `${c.wordTimingsOn ? "Hide" : "Show"} active-word timing debug (⌘T)`,
      keywords: ["word", "timings", "timestamp", "json", "start", "end", "transcript", "debug", "confidence", "whisper"],
      disabled: !c.onToggleWordTimings,
      run: () => c.onToggleWordTimings?.(),
    },
    {
      id: "jump-back-5",
      label: "Jump back 5s",
      keywords: ["jump", "back", "rewind", "seconds"],
      disabled: false,
      run: () => p.seek(Math.max(0, p.currentTime - 5), "palette"),
    },
    {
      id: "jump-forward-5",
      label: "Jump forward 5s",
      keywords: ["jump", "forward", "skip", "seconds"],
      disabled: false,
      run: () => p.seek(p.currentTime + 5, "palette"),
    },
    {
      id: "checkpoint-next",
      label: "Next checkpoint",
      keywords: ["checkpoint", "next", "jump"],
      disabled: times.length === 0,
      run: () => {
        const next = times.find((t) => t > p.currentTime);
        if (next !== undefined) p.seek(next, "checkpoint");
      },
    },
    {
      id: "checkpoint-prev",
      label: "Previous checkpoint",
      keywords: ["checkpoint", "prev", "back", "jump"],
      disabled: times.length === 0,
      run: () => {
        const prev = times.filter((t) => t < p.currentTime).at(-1);
        if (prev !== undefined) p.seek(prev, "checkpoint");
      },
    },
    {
      id: "checkpoint-add",
      label: "Add checkpoint at current time",
      keywords: ["checkpoint", "add", "mark"],
      disabled: false,
      run: () => c.onAddCheckpoint(p.currentTime),
    },
    {
      id: "return-jump-origin",
      label: finite(p.jumpOriginTime) ? `Return to ${formatOriginTime(p.jumpOriginTime)} (where you came from)` : "Return to jump origin",
      keywords: ["return", "jump", "origin", "back", "previous", "where", "came", "swap"],
      disabled: !finite(p.jumpOriginTime),
      run: () => p.returnToJumpOrigin(),
    },
    { id: "toggle-insights", label: "Toggle insights drawer", keywords: ["insights", "drawer", "review", "toggle"], disabled: false, run: c.onToggleInsights },
    {
      id: "toggle-debug-compare",
      label: "Toggle debug / compare panel",
      keywords: ["debug", "compare", "reference", "toggle"],
      disabled: false,
      run: c.onToggleDebugCompare,
    },
    {
      id: "multi-channel-focus",
      label: "Open sticky channel mixer (Advanced)",
      keywords: ["multi", "channel", "trm", "controls", "mixer", "waveform", "advanced"],
      disabled: false,
      run: c.onExpandChannelMixer,
    },
    c.onOpenTextCleanup
      ? {
          id: "open-text-cleanup",
          label: "Open text cleanup (regex recipes)",
          keywords: ["regex", "recipe", "find", "replace", "macro", "cleanup", "text"],
          disabled: false,
          run: c.onOpenTextCleanup,
        }
      : null,
    {
      id: "convert-selection-qa",
      label: "Convert current selection to Q&A",
      keywords: ["q&a", "qa", "convert", "selection", "llm"],
      disabled: !sel || !c.onConvertSelectionQA,
      run: onSelection(c.onConvertSelectionQA),
    },
    {
      id: "copy-selection-qa",
      label: "Copy selection as Q&A",
      keywords: ["q&a", "qa", "copy", "selection", "llm"],
      disabled: !sel || !c.onCopySelectionQA,
      run: onSelection(c.onCopySelectionQA),
    },
    c.onConfirmWordSelection
      ? {
          id: "confirm-word-selection",
          label: "Confirm selection (mark words reviewed)",
          keywords: ["confirm", "selection", "reviewed", "words", "approve"],
          disabled: !sel,
          run: onSelection(c.onConfirmWordSelection, () => p.setSelection(null, "palette")),
        }
      : null,
  ];
  return actions.filter((a): a is PaletteAction => a !== null);
}

/** Substring search over the label and keywords, in table order; an empty query keeps all. */
export function filterActions(actions: readonly PaletteAction[], query: string): PaletteAction[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...actions];
  return actions.filter((a) => [a.label, ...a.keywords].join(" ").toLowerCase().includes(q));
}
