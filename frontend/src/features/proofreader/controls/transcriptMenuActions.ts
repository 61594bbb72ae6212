// Actions on the selected time range of the transcript: the right-click menu lists them in
// groups, the floating "Q&A" button the word group. The page does the work through callbacks.
import type { TimeSelection } from "@/features/playback";
import { defineActions, type OfferedAction } from "@/shared/actions";
import type { LooseWord } from "../state/rangeWords";

export interface RangeCallbacks {
  onCopyQA?: (range: TimeSelection) => Promise<void> | void;
  onConvertQA?: (range: TimeSelection) => Promise<void> | void;
  onRetranscribeMixRange?: (range: TimeSelection) => void;
  onRemoveProofForRange?: (range: TimeSelection) => void;
  onRenameSpeakerForTimeRange?: (range: TimeSelection, label: string) => void;
  onRetranscribeChannelRange?: (channelIndex: number, range: TimeSelection) => void;
  retranscribeChannelOptions?: ReadonlyArray<{ index: number; label: string }>;
}

export type QaKind = "copy" | "convert";

export interface RangeActionContext extends RangeCallbacks {
  range: TimeSelection;
  /** The words overlapping the range. */
  words: readonly LooseWord[];
  /** Where the menu opened (the preview opens there); none for the floating button. */
  anchor: { left: number; top: number } | null;
  listenTrailEnabled: boolean;
  /** Absent while there is no single mix file to play a range of. */
  openPreview?: (range: TimeSelection, anchor: { left: number; top: number } | null) => void;
  inspect: () => void;
  busy: Record<QaKind, boolean>;
  /** Runs a Q&A job; the menu closes when it succeeds. */
  runQa: (kind: QaKind) => Promise<void>;
}

const hasWords = (c: RangeActionContext) => c.words.length > 0;

export const transcriptMenuActions = defineActions<RangeActionContext>("proofreader", [
  {
    id: "play-selection-preview",
    label: "Play selection (preview)",
    group: "playback",
    surfaces: ["transcriptMenu"],
    isAvailable: (c) => Boolean(c.openPreview),
    run: (c) => c.openPreview?.(c.range, c.anchor),
  },
  {
    id: "retranscribe-mix",
    label: "Retranscribe (mix)",
    group: "playback",
    surfaces: ["transcriptMenu"],
    isAvailable: (c) => Boolean(c.onRetranscribeMixRange),
    run: (c) => c.onRetranscribeMixRange?.(c.range),
  },
  {
    id: "remove-proof",
    label: "Remove proof (clear green) for selection",
    group: "proof",
    surfaces: ["transcriptMenu"],
    isAvailable: (c) => Boolean(c.onRemoveProofForRange),
    isEnabled: (c) => c.listenTrailEnabled,
    disabledHint: "Turn on listen trail (ear icon) first",
    run: (c) => c.onRemoveProofForRange?.(c.range),
  },
  {
    id: "change-speaker",
    label: "Change speaker for selection…",
    group: "proof",
    surfaces: ["transcriptMenu"],
    isAvailable: (c) => Boolean(c.onRenameSpeakerForTimeRange),
    // Cancelling closes the menu; a blank answer keeps it for another try.
    run: (c) => {
      const answer = window.prompt("New speaker label for selected words (e.g. CH-1234):", "");
      if (answer === null) return;
      const label = answer.trim();
      if (label === "") return false;
      c.onRenameSpeakerForTimeRange?.(c.range, label);
    },
  },
  {
    id: "inspect-words",
    label: "Inspect highlighted words JSON",
    group: "words",
    surfaces: ["transcriptMenu", "selectionQa"],
    isEnabled: hasWords,
    run: (c) => c.inspect(),
  },
  {
    id: "copy-qa",
    label: "Copy as Q&A",
    group: "words",
    surfaces: ["transcriptMenu", "selectionQa"],
    isAvailable: (c) => Boolean(c.onCopyQA),
    isEnabled: hasWords,
    isBusy: (c) => c.busy.copy,
    run: (c) => c.runQa("copy"),
  },
  {
    id: "convert-qa",
    label: "Convert to Q&A (in-place)",
    group: "words",
    surfaces: ["transcriptMenu", "selectionQa"],
    isAvailable: (c) => Boolean(c.onConvertQA),
    isEnabled: hasWords,
    isBusy: (c) => c.busy.convert,
    run: (c) => c.runQa("convert"),
  },
]);

/** One "Retranscribe · <channel>" item per channel option, in the playback group (the options
 *  are the page's channels, so these are made per menu rather than registered). */
export function channelRetranscribeItems(c: RangeActionContext): OfferedAction[] {
  const retranscribe = c.onRetranscribeChannelRange;
  if (!retranscribe) return [];
  return (c.retranscribeChannelOptions ?? []).map((o) => ({
    id: `retranscribe-channel-${o.index}`,
    label: `Retranscribe · ${o.label.trim() || `Channel ${o.index + 1}`}`,
    keywords: [],
    group: "playback",
    disabled: false,
    busy: false,
    hint: undefined,
    run: () => retranscribe(o.index, c.range),
  }));
}
