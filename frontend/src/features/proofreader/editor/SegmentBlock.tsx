// One speaker block: header, gutter label and the block's editor. Blocks far from the viewport
// show their text without an editor; the editor is mounted as they come near.
import { createContext, memo, useContext, useLayoutEffect, useRef, type MouseEvent as ReactMouseEvent } from "react";
import type { WordJson } from "@qeb/pipeline";
import { formatMinuteSecond } from "@/domain/words/wordDiagnostics";
import type { EditorBlock } from "./blocks";
import { ProofreadSegment, type EnterSplitPayload, type WordClickMeta } from "./ProofreadSegment";
import { SpeakerChip, type SpeakerRenameRequest } from "./SpeakerChip";
import { SEEK_LEAD_IN_SEC, useAudioSyncSelector, useAudioSyncStore, type AudioSyncValue, type TimeSelection } from "@/features/playback";

/** The channel speaking at a playback state, for a block whose words carry no channel. */
export const PlayheadHintContext = createContext<((v: AudioSyncValue) => number | null) | null>(null);

export interface SegmentBlockProps {
  blockIndex: number;
  block: EditorBlock;
  /** The channel of every shown word when they share one, else null. */
  singleChannel: number | null;
  majorityChannel: number | null;
  /** The channel speaking at the playhead; given only to the block at the playhead. */
  playheadChannelHint: number | null;
  channelLabels: readonly (string | null | undefined)[] | null;
  /** Whether this is the block at the playhead: only that block follows the playhead. */
  holdsPlayhead: boolean;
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
}

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** Px from the block's top for a time inside it: the active word's middle, else interpolated
 *  between word positions, else by time over the block. */
export function playheadOffsetInBlock(blockEl: HTMLElement, words: readonly WordJson[], t: number, rowStart: number, rowEnd: number): number {
  const blockRect = blockEl.getBoundingClientRect();
  const h = Math.max(blockRect.height, 1);
  const active = blockEl.querySelector<HTMLElement>('[data-proofreader-active-word="1"]');
  if (active) {
    const r = active.getBoundingClientRect();
    return Math.min(h, Math.max(0, r.top + r.height / 2 - blockRect.top));
  }
  const text = blockEl.querySelector<HTMLElement>(".lex-segment-ce");
  const tr = text?.getBoundingClientRect();
  const top = tr ? tr.top - blockRect.top : 0;
  const height = tr ? Math.max(tr.height, 12) : h;
  return top + offsetFraction(words, t, rowStart, rowEnd) * height;
}

/** The fraction (0–1) of the block's text height at which a time sits. */
export function offsetFraction(words: readonly WordJson[], t: number, rowStart: number, rowEnd: number): number {
  const n = words.length;
  if (n > 0 && isNum(t)) {
    let prevEnd = rowStart;
    let prevFraction = 0;
    let nextStart = rowEnd;
    let nextFraction = 1;
    let firstStart: number | null = null;
    for (let k = 0; k < n; k++) {
      const w = words[k]!;
      if (!isNum(w.start) || !isNum(w.end)) continue;
      firstStart ??= w.start;
      if (w.start <= t && t < w.end) return (k + (t - w.start) / Math.max(0.000001, w.end - w.start)) / Math.max(1, n);
      if (w.end <= t) {
        prevEnd = w.end;
        prevFraction = (k + 1) / n;
      } else if (w.start > t && w.start < nextStart + 1e-12) {
        nextStart = w.start;
        nextFraction = k / n;
        break;
      }
    }
    const first = firstStart ?? rowStart;
    if (t < first) return Math.min(1, Math.max(0, (t - rowStart) / Math.max(0.000001, first - rowStart))) * prevFraction;
    const gapEnd = nextStart > prevEnd ? nextStart : rowEnd;
    if (prevEnd <= t && t <= gapEnd && gapEnd > prevEnd) return prevFraction + ((t - prevEnd) / (gapEnd - prevEnd)) * (nextFraction - prevFraction);
  }
  if (rowEnd > rowStart + 0.000001) return Math.min(1, Math.max(0, (t - rowStart) / (rowEnd - rowStart)));
  return 0.5;
}

function StaticText({ words }: { words: readonly WordJson[] }) {
  return (
    <div className="lex-segment-ce min-h-[1.25rem] w-full break-words px-0 py-0.5 text-left outline-none">
      <p className="lex-segment-paragraph break-words text-sm text-gray-200 leading-relaxed outline-none">{words.map((w) => (typeof w.word === "string" ? w.word : "")).join(" ")}</p>
    </div>
  );
}

/** Which of the words lie under a time: the words' styles and the active-word marker depend on
 *  the time only through this, so the editor is re-rendered only when it changes. */
function underKey(words: readonly WordJson[], t: number): string {
  if (!isNum(t)) return "";
  let key = "t";
  for (let k = 0; k < words.length; k++) {
    const w = words[k]!;
    if (w.start <= t && t < w.end) key += `,${k}`;
  }
  return key;
}

/** The playhead in the gutter: it alone follows every tick, placed from measurements taken when
 *  the words under the playhead change, so a tick costs no layout pass. */
function PlayheadMarker({ rootRef, block }: { rootRef: React.RefObject<HTMLDivElement | null>; block: EditorBlock }) {
  const currentTime = useAudioSyncSelector((v) => v.currentTime);
  const ref = useRef<HTMLDivElement | null>(null);
  const measured = useRef<{ key: string; words: readonly WordJson[]; y: number | null; top: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const root = rootRef.current;
    const el = ref.current;
    if (!root || !el || !isNum(currentTime)) return;
    const key = underKey(block.visibleWords, currentTime);
    let m = measured.current;
    if (!m || m.key !== key || m.words !== block.visibleWords) {
      const blockRect = root.getBoundingClientRect();
      const h = Math.max(blockRect.height, 1);
      const active = root.querySelector<HTMLElement>('[data-proofreader-active-word="1"]');
      const text = root.querySelector<HTMLElement>(".lex-segment-ce");
      const r = active?.getBoundingClientRect();
      const tr = text?.getBoundingClientRect();
      m = {
        key,
        words: block.visibleWords,
        y: r ? Math.min(h, Math.max(0, r.top + r.height / 2 - blockRect.top)) : null,
        top: tr ? tr.top - blockRect.top : 0,
        height: tr ? Math.max(tr.height, 12) : h,
      };
      measured.current = m;
    }
    const y = m.y ?? m.top + offsetFraction(block.visibleWords, currentTime, block.rowStart, block.rowEnd) * m.height;
    const prev = Number(el.dataset.y ?? NaN);
    // Moved by a transform, which needs no layout pass.
    if (!(Math.abs(prev - y) < 0.5)) {
      el.style.transform = `translateY(calc(${y}px - 50%))`;
      el.dataset.y = String(y);
    }
  });
  if (!isNum(currentTime)) return null;
  return (
    <div ref={ref} aria-hidden="true" className="pointer-events-none absolute right-[calc(100%+0.75rem)] top-0 z-10 flex items-center" title={`Playhead ${formatMinuteSecond(currentTime)}`}>
      <span className="rounded bg-red-600/90 px-1 font-mono text-[9px] leading-4 text-white">{formatMinuteSecond(currentTime)}</span>
      <span className="h-0 w-0 border-y-4 border-r-[6px] border-y-transparent border-r-red-500" />
    </div>
  );
}

function SegmentBlockView(props: SegmentBlockProps) {
  const { block, blockIndex, jumpOriginTime, holdsPlayhead } = props;
  const store = useAudioSyncStore();
  // Re-rendered when the words under the playhead change, not on every tick.
  const playKey = useAudioSyncSelector((v) => (holdsPlayhead ? underKey(block.visibleWords, v.currentTime) : ""));
  const holdsTime = useAudioSyncSelector((v) => holdsPlayhead && isNum(v.currentTime) && v.currentTime >= block.rowStart - 0.001 && v.currentTime <= block.rowEnd + 0.001);
  // Any time with the same words under it styles the words alike: the one at this render.
  const currentTime = playKey ? store.getSnapshot().currentTime : NaN;
  const rootRef = useRef<HTMLDivElement | null>(null);
  const originRef = useRef<HTMLButtonElement | null>(null);
  const label = formatMinuteSecond(block.rowStart);
  const hintOf = useContext(PlayheadHintContext);
  const needsHint = holdsPlayhead && props.singleChannel === null && props.majorityChannel === null;
  const liveHint = useAudioSyncSelector((v) => (needsHint && hintOf ? hintOf(v) : null));
  const badge = props.singleChannel ?? props.majorityChannel ?? (holdsTime ? (props.playheadChannelHint ?? liveHint) : null);
  const channelLabel = badge !== null && props.channelLabels ? (props.channelLabels[badge] ?? null) : null;

  // The jump origin sits in the gutter at its time's height inside this block.
  useLayoutEffect(() => {
    const root = rootRef.current;
    const el = originRef.current;
    if (!root || !el || !isNum(jumpOriginTime)) return;
    const y = playheadOffsetInBlock(root, block.visibleWords, jumpOriginTime, block.rowStart, block.rowEnd);
    const prev = Number(el.dataset.y ?? NaN);
    if (!(Math.abs(prev - y) < 0.5)) {
      el.style.top = `${y}px`;
      el.dataset.y = String(y);
    }
  });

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
      {isNum(jumpOriginTime) && (
        <button
          ref={originRef}
          type="button"
          disabled={!props.onReturnToJumpOrigin}
          onClick={props.onReturnToJumpOrigin}
          title={props.onReturnToJumpOrigin ? `Return to ${formatMinuteSecond(jumpOriginTime)} (where you came from)` : `Jump origin ${formatMinuteSecond(jumpOriginTime)}`}
          className="absolute right-[calc(100%+0.75rem)] z-10 flex -translate-y-1/2 items-center"
        >
          <span className="rounded bg-violet-700/80 px-1 font-mono text-[9px] leading-4 text-white">↩ {formatMinuteSecond(jumpOriginTime)}</span>
          <span className="h-0 w-0 border-y-4 border-r-[6px] border-y-transparent border-r-violet-400" />
        </button>
      )}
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
            currentTime={currentTime}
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
      {/* After the editor, so that it measures once the editor has marked the active word. */}
      {holdsPlayhead && <PlayheadMarker rootRef={rootRef} block={block} />}
    </div>
  );
}

export const SegmentBlock = memo(SegmentBlockView);
