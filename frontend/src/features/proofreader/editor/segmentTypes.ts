// What a segment editor (one speaker block's editor) takes and reports.
import type { MouseEvent as ReactMouseEvent } from "react";
import type { WordJson } from "@qeb/pipeline";
import type { PlayheadSource, TimeSelection } from "@/features/playback";

export interface WordClickMeta {
  blockFirstWordStart: number;
  blockIndex: number;
}

export interface EnterSplitPayload {
  caretCharOffset: number;
  bodyText: string;
}

export interface ProofreadSegmentProps {
  segmentKey: string;
  words: WordJson[];
  speaker: string;
  rowStart: number;
  rowEnd: number;
  blockIndex: number;
  onWordsChange: (words: WordJson[]) => void;
  onProvisionalWords?: (words: WordJson[]) => void;
  /** The playhead, when no `playhead` source is given. */
  currentTime?: number;
  /** The playhead followed outside rendering: the surface hands it only to the block that holds
   *  it. The words' styles follow it when the words under it change, without a render. */
  playhead?: PlayheadSource;
  /** Told after the styles followed the playhead onto other words (the gutter marker measures). */
  onPlayheadWords?: () => void;
  listenTrailEnabled?: boolean;
  seekFlashOn?: boolean;
  selection: TimeSelection | null;
  onWordClick?: (event: MouseEvent | ReactMouseEvent, start: number, end: number, meta: WordClickMeta) => void;
  onEnterSplit?: (payload: EnterSplitPayload) => void;
  doubleSpacePlayPause?: boolean;
  isPlaying: boolean;
  play: (tag: string) => void;
  pause: (tag: string) => void;
  setSelection?: (sel: TimeSelection | null, tag: string) => void;
  className?: string;
  jumpOriginTime?: number | null;
  /** Set when the editor should take the keyboard focus as soon as it exists. */
  autoFocus?: "start" | "end" | null;
}
