// What a segment editor (one speaker block's editor) takes and reports.
import type { MouseEvent as ReactMouseEvent } from "react";
import type { WordJson } from "@qeb/pipeline";
import type { TimeSelection } from "@/features/playback";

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
  /** The playhead; the surface hands it only to the block that holds it (NaN elsewhere). */
  currentTime: number;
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
