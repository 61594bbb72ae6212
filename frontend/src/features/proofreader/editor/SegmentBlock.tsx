// One speaker block: header, gutter label and the block's editor. Blocks far from the viewport
// show their text without an editor; the editor is mounted as they come near.
import { createContext, memo, useContext, useRef, type MouseEvent as ReactMouseEvent } from "react";
import type { WordJson } from "@qeb/pipeline";
import { formatMinuteSecond } from "@/domain/words/wordDiagnostics";
import type { SelectionAlternative } from "../state/reviewData";
import { BlockAlternatives, type AlternativeActions } from "./BlockAlternatives";
import type { EditorBlock } from "./blocks";
import { JumpOriginMarker, PlayheadMarker, useJumpOriginPlacement } from "./GutterMarkers";
import { ProofreadSegment, type EnterSplitPayload, type WordClickMeta } from "./ProofreadSegment";
import { SpeakerChip, type SpeakerRenameRequest } from "./SpeakerChip";
import { SEEK_LEAD_IN_SEC, useAudioSyncSelector, usePlayheadSource, type AudioSyncValue, type TimeSelection } from "@/features/playback";

/** The channel speaking at a playback state, for a block whose words carry no channel. */
export const PlayheadHintContext = createContext<((v: AudioSyncValue) => number | null) | null>(null);

export interface SegmentBlockProps {
  blockIndex: number;
  block: EditorBlock;
  /** The channel of every shown word when they share one, else null. */
  singleChannel: number | null;
  majorityChannel: number | null;
  /** The channel speaking at the playhead, shown by the block at the playhead. */
  playheadChannelHint: number | null;
  channelLabels: readonly (string | null | undefined)[] | null;
  /** The index of the block at a time: the block at the playhead alone follows the playhead. */
  blockAtTime: (time: number) => number;
  listenTrailEnabled: boolean;
  seekFlashOn: boolean;
  jumpOriginTime: number | null;
  selection: TimeSelection | null;
  isPlaying: boolean;
  play: (tag: string) => void;
  pause: (tag: string) => void;
  seek: (time: number, tag: string) => void;
  setSelection?: (sel: TimeSelection | null, tag: string) => void;
  doubleSpacePlayPause?: boolean;
  onBlockWordsChange: (block: EditorBlock, words: WordJson[]) => void;
  onWordClick?: (event: MouseEvent | ReactMouseEvent, start: number, end: number, meta: WordClickMeta) => void;
  onEnterSplit?: (blockIndex: number, payload: EnterSplitPayload) => void;
  onSpeakerRename?: (block: EditorBlock, req: SpeakerRenameRequest) => void;
  onReturnToJumpOrigin?: () => void;
  scrollMarginClassName?: string;
  isFirstSegment: boolean;
  /** Whether the block's editor is mounted (near the viewport or focused). */
  live: boolean;
  isActiveBlock: boolean;
  autoFocus?: "start" | "end" | null;
  /** Alternative wordings of passages of this block, shown under its text. */
  alternatives?: readonly SelectionAlternative[];
  alternativeActions?: AlternativeActions;
}

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function StaticText({ words }: { words: readonly WordJson[] }) {
  return (
    <div className="lex-segment-ce min-h-[1.25rem] w-full break-words px-0 py-0.5 text-left outline-none">
      <p className="lex-segment-paragraph break-words text-sm text-gray-200 leading-relaxed outline-none">{words.map((w) => (typeof w.word === "string" ? w.word : "")).join(" ")}</p>
    </div>
  );
}

function SegmentBlockView(props: SegmentBlockProps) {
  const { block, blockIndex, jumpOriginTime, blockAtTime } = props;
  // The editor and the gutter marker follow the playhead themselves: a tick renders no block
  // but the ones it moves the playhead out of and into.
  const holdsPlayhead = useAudioSyncSelector((v) => isNum(v.currentTime) && blockAtTime(v.currentTime) === blockIndex);
  const playhead = usePlayheadSource();
  const holdsTime = useAudioSyncSelector((v) => holdsPlayhead && isNum(v.currentTime) && v.currentTime >= block.rowStart - 0.001 && v.currentTime <= block.rowEnd + 0.001);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const markerWordsMoved = useRef<(() => void) | null>(null);
  const originRef = useRef<HTMLButtonElement | null>(null);
  const label = formatMinuteSecond(block.rowStart);
  const hintOf = useContext(PlayheadHintContext);
  const needsHint = holdsPlayhead && props.singleChannel === null && props.majorityChannel === null;
  const liveHint = useAudioSyncSelector((v) => (needsHint && hintOf ? hintOf(v) : null));
  const badge = props.singleChannel ?? props.majorityChannel ?? (holdsTime ? (props.playheadChannelHint ?? liveHint) : null);
  const channelLabel = badge !== null && props.channelLabels ? (props.channelLabels[badge] ?? null) : null;

  // The jump origin sits in the gutter at its time's height inside this block.
  useJumpOriginPlacement(rootRef, originRef, block, jumpOriginTime);

  return (
    <div
      ref={rootRef}
      data-proofreader-block-index={String(blockIndex)}
      data-block-key={block.refKey}
      data-row-start={String(block.rowStart)}
      data-row-end={String(block.rowEnd)}
      className={`proofreader-segment-anchor relative flex flex-col border-0 bg-transparent p-0 ${props.scrollMarginClassName ?? ""}${props.isActiveBlock ? " ring-1 ring-sky-500/25 rounded-sm" : ""}`}
    >
      <button
        type="button"
        title={`Seek to ${label}`}
        onClick={() => props.seek(Math.max(0, block.rowStart - SEEK_LEAD_IN_SEC), "text-gutter")}
        className={`absolute right-[calc(100%+0.75rem)] w-[4.25rem] pr-1 text-right font-mono text-[10px] tabular-nums ${props.isFirstSegment ? "top-1.5" : "top-3.5"} ${holdsTime ? "text-sky-300/95" : "text-gray-500 hover:text-gray-300"}`}
      >
        {label}
      </button>
      {isNum(jumpOriginTime) && <JumpOriginMarker originRef={originRef} time={jumpOriginTime} onReturn={props.onReturnToJumpOrigin} />}
      <SpeakerChip
        speaker={block.speaker}
        channelDotIndex={badge}
        channelLabel={channelLabel}
        dominantChannelIndex={props.singleChannel}
        onSpeakerRename={props.onSpeakerRename ? (req) => props.onSpeakerRename!(block, req) : undefined}
        isFirst={props.isFirstSegment}
      />
      <div className="min-w-0 w-full break-words">
        {props.live ? (
          <ProofreadSegment
            segmentKey={block.refKey}
            words={block.visibleWords}
            speaker={block.speaker}
            rowStart={block.rowStart}
            rowEnd={block.rowEnd}
            blockIndex={blockIndex}
            onWordsChange={(words) => props.onBlockWordsChange(block, words)}
            currentTime={NaN}
            playhead={holdsPlayhead ? playhead : undefined}
            onPlayheadWords={() => markerWordsMoved.current?.()}
            listenTrailEnabled={props.listenTrailEnabled}
            seekFlashOn={props.seekFlashOn}
            selection={props.selection}
            onWordClick={props.onWordClick}
            onEnterSplit={props.onEnterSplit ? (payload) => props.onEnterSplit!(blockIndex, payload) : undefined}
            doubleSpacePlayPause={props.doubleSpacePlayPause ?? true}
            isPlaying={props.isPlaying}
            play={props.play}
            pause={props.pause}
            setSelection={props.setSelection}
            jumpOriginTime={jumpOriginTime}
            autoFocus={props.autoFocus}
          />
        ) : (
          <StaticText words={block.visibleWords} />
        )}
      </div>
      {props.alternatives && props.alternativeActions && (
        <BlockAlternatives list={props.alternatives} actions={props.alternativeActions} channelLabels={props.channelLabels} />
      )}
      {/* After the editor, so that it measures once the editor has marked the active word. */}
      {holdsPlayhead && <PlayheadMarker rootRef={rootRef} block={block} wordsMoved={markerWordsMoved} measuresOnTick={!props.live} />}
    </div>
  );
}

export const SegmentBlock = memo(SegmentBlockView);
