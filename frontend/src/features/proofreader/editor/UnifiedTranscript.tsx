// The one continuous surface holding every speaker block, with a gutter of start times and the
// playhead and jump-origin markers. Each block receives only the inputs that concern it, so a
// playhead tick re-renders at most the blocks the playhead leaves and enters, and nothing else.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type MutableRefObject, type RefObject } from "react";
import type { WordJson } from "@qeb/pipeline";
import { globalIndicesOf, spliceBlockWords } from "./blockEdits";
import type { EditorBlock } from "./blocks";
import { blockIndexAtTime } from "./blockTimes";
import { BlockAlternatives, useAlternativesByBlock, type AlternativeActions } from "./BlockAlternatives";
import type { SelectionAlternative } from "../state/reviewData";
import { singleChannelOf, useAudioSyncSelector, type TimeSelection } from "@/features/playback";
import { cachedSpacer, channelsOf, estimateBlockHeight, selectionTouches, type SpacerCache } from "./blockPlaceholders";
import { BlockNavigationProvider, useBlockNavigation } from "./blockNavigation";
import type { EnterSplitPayload, WordClickMeta } from "./ProofreadSegment";
import { SegmentBlock } from "./SegmentBlock";
import type { SpeakerRenameRequest } from "./SpeakerChip";
import { EDITORS_PER_FRAME, useFollowingRange, useGrowingRange, usePreparedRange, useRetiringBlocks } from "./followingRange";
import { childrenBetween, useScrollAnchor } from "./scrollAnchor";
import { scrollAnimating, type ScrollPreparation } from "./scrolling";
import { useVisibleBlocks, type VisibleBlocksReport } from "./useVisibleBlocks";

export interface TranscriptRenameRequest {
  newLabel: string;
  scope: "segment" | "allChannel";
  channelIndex: number | null;
  originalLabel: string;
  globalWordIndices: number[];
}

export interface UnifiedTranscriptProps extends VisibleBlocksReport {
  editorBlocks: EditorBlock[];
  words: WordJson[];
  setLocalWords: (words: WordJson[]) => void;
  onWordsChange?: (words: WordJson[]) => void;
  listenTrailEnabled: boolean;
  seekFlashOn: boolean;
  jumpOriginTime?: number | null;
  onReturnToJumpOrigin?: () => void;
  selection: TimeSelection | null;
  isPlaying: boolean;
  play: (tag: string) => void;
  pause: (tag: string) => void;
  seek: (time: number, tag: string) => void;
  setSelection?: (sel: TimeSelection | null, tag: string) => void;
  onWordClick?: (event: MouseEvent | ReactMouseEvent, start: number, end: number, meta: WordClickMeta) => void;
  onSpeakerRenameFromTranscript?: (req: TranscriptRenameRequest) => void;
  onEnterSplitAtCaret?: (blockIndex: number, payload: EnterSplitPayload) => void;
  playheadChannelHint?: number | null;
  channelLabels?: (string | null | undefined)[] | null;
  segmentListRef?: RefObject<HTMLDivElement | null>;
  /** Alternative wordings of passages, each shown under the block that holds its time range. */
  alternatives?: readonly SelectionAlternative[];
  onUseAlternative?: (id: string) => void | Promise<void>;
  onDismissAlternative?: (id: string) => void;
  /** Set by the surface: builds the blocks an eased scroll will show before it starts. */
  scrollPreparation?: MutableRefObject<ScrollPreparation | null>;
}

export const SCROLL_MARGIN_CLASS = "scroll-mt-[calc(var(--app-navbar-height,64px)+var(--proofreader-sticky-height,200px)+12px)]";
/** Blocks rendered beyond those with an editor, on each side, and how many of them are added
 *  per frame. */
const RENDER_MARGIN_BLOCKS = 25;
const MARGIN_BLOCKS_PER_FRAME = 8;
const DROPPED_BLOCKS_PER_FRAME = 12;
const DROPPED_EDITORS_PER_FRAME = 3;
/** Blocks built per frame ahead of an eased scroll (half a screen or so), and how many frames
 *  the scroll waits for them at most. */
const PREPARED_BLOCKS_PER_FRAME = 4;
const PREPARED_MAX_FRAMES = 6;
const BEFORE_MEASURED = { first: 0, last: 29 };

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function UnifiedTranscript(props: UnifiedTranscriptProps) {
  if (props.editorBlocks.length === 0) {
    const actions = { use: (id: string) => props.onUseAlternative?.(id), dismiss: (id: string) => props.onDismissAlternative?.(id) };
    return (
      <div>
        <div className="text-xs text-gray-500 italic">No words in this transcript.</div>
        {props.alternatives?.length ? <BlockAlternatives list={props.alternatives} actions={actions} channelLabels={props.channelLabels ?? null} /> : null}
      </div>
    );
  }
  return (
    <BlockNavigationProvider blockCount={props.editorBlocks.length}>
      <SurfaceBody {...props} />
    </BlockNavigationProvider>
  );
}

function SurfaceBody(props: UnifiedTranscriptProps) {
  const { editorBlocks: blocks } = props;
  const nav = useBlockNavigation()!;
  const navRef = useRef(nav);
  navRef.current = nav;
  const latest = useRef(props);
  latest.current = props;
  const bodyRef = useRef<HTMLDivElement | null>(null);
  // Blocks near the screen are rendered, and of those the ones closest get an editor; the rest
  // stand as spacers of their measured (or, before that, estimated) height.
  const { live, onScreen, heights, width } = useVisibleBlocks(bodyRef, blocks, () => latest.current);
  // Before the first measurement: the top of the transcript. The blocks on screen show at once;
  // after them, one kind of work a frame and none while an eased scroll runs (every frame of it
  // shows a new stretch already): editors for the rendered blocks near the screen, then more
  // blocks around them, then the blocks a jump left behind go. Blocks built or dropped above the
  // screen leave what is shown in place.
  const measured = live.last >= live.first;
  const busy = useRef({ editors: false, growing: false });
  const around = useGrowingRange(
    { first: live.first - RENDER_MARGIN_BLOCKS, last: live.last + RENDER_MARGIN_BLOCKS },
    onScreen.last >= onScreen.first ? onScreen : live,
    MARGIN_BLOCKS_PER_FRAME,
    () => scrollAnimating() || busy.current.editors,
    BEFORE_MEASURED,
  );
  const rendered = measured ? around : BEFORE_MEASURED;
  useScrollAnchor(bodyRef, rendered);
  const editorTarget = { first: Math.max(live.first, rendered.first), last: Math.min(live.last, rendered.last) };
  const editors = useFollowingRange(editorTarget, EDITORS_PER_FRAME, scrollAnimating);
  const retiring = useRetiringBlocks(rendered, editors, DROPPED_BLOCKS_PER_FRAME, DROPPED_EDITORS_PER_FRAME, () => scrollAnimating() || busy.current.editors || busy.current.growing);
  busy.current = {
    editors: editors.first !== editorTarget.first || editors.last !== editorTarget.last,
    growing: measured && (around.first !== live.first - RENDER_MARGIN_BLOCKS || around.last !== live.last + RENDER_MARGIN_BLOCKS),
  };
  // Before an eased scroll starts, the blocks it will show are built a few per frame: the screen
  // it starts on used to be built whole in its first frame, and the rest one or two in each frame.
  const prepared = usePreparedRange(PREPARED_BLOCKS_PER_FRAME, PREPARED_MAX_FRAMES, () => scrollAnimating() || busy.current.editors || busy.current.growing);
  const prepare = prepared.prepare;
  const preparation = props.scrollPreparation;
  useEffect(() => {
    if (!preparation) return;
    preparation.current = (top, bottom) => (bodyRef.current ? prepare(childrenBetween(bodyRef.current, top, bottom)) : Promise.resolve());
    return () => {
      preparation.current = null;
    };
  }, [preparation, prepare]);
  const inRange = (i: number, r: { first: number; last: number }) => i >= r.first && i <= r.last;
  const [pendingFocus, setPendingFocus] = useState<{ index: number; where: "start" | "end" } | null>(null);
  const spacers = useRef<SpacerCache>(new WeakMap());

  const onBlockWordsChange = useCallback((block: EditorBlock, next: WordJson[]) => {
    const p = latest.current;
    const list = spliceBlockWords(p.words, block.visibleWords, next);
    if (!list) return;
    p.setLocalWords(list);
    p.onWordsChange?.(list);
  }, []);

  const onEnterSplit = useCallback((index: number, payload: EnterSplitPayload) => {
    latest.current.onEnterSplitAtCaret?.(index, payload);
    setPendingFocus({ index: index + 1, where: "start" });
    requestAnimationFrame(() => {
      if (navRef.current.focusBlock(index + 1, "start")) setPendingFocus(null);
    });
  }, []);

  const onSpeakerRename = useCallback((block: EditorBlock, req: SpeakerRenameRequest) => {
    const p = latest.current;
    if (!p.onSpeakerRenameFromTranscript) return;
    const globalWordIndices = globalIndicesOf(p.words, block.visibleWords);
    if (globalWordIndices.length === 0) return;
    p.onSpeakerRenameFromTranscript({ ...req, channelIndex: singleChannelOf(block.visibleWords), originalLabel: block.speaker, globalWordIndices });
  }, []);

  // Blocks holding an alternative are always rendered: the toast's "View below" scrolls to it.
  const altByBlock = useAlternativesByBlock(blocks, props.alternatives);
  const altActions = useMemo<AlternativeActions>(
    () => ({ use: (id) => latest.current.onUseAlternative?.(id), dismiss: (id) => latest.current.onDismissAlternative?.(id) }),
    [],
  );

  // Each rendered block follows whether it holds the playhead itself: the surface renders every
  // block's place (a 3-hour hearing has over a thousand), which in a tick moving into the next
  // block made that tick's frame late. While the seek flash shows, the surface renders on a move
  // into another block (the flash is the held block's).
  const blockAtTime = useCallback((t: number) => blockIndexAtTime(latest.current.editorBlocks, t), []);
  const flashBlock = useAudioSyncSelector((v) => (props.seekFlashOn && isNum(v.currentTime) ? blockIndexAtTime(blocks, v.currentTime) : -1));
  const origin = props.jumpOriginTime;
  const originBlock = isNum(origin) ? blockIndexAtTime(blocks, origin) : -1;
  const focusedBlock = nav.activeBlockIndex;
  const bodyWidth = width.current || 800;
  const stableRename = props.onSpeakerRenameFromTranscript ? onSpeakerRename : undefined;
  const stableSplit = props.onEnterSplitAtCaret ? onEnterSplit : undefined;

  return (
    <div ref={props.segmentListRef} className="min-w-0 space-y-1">
      {/* No box shadow on this box (the focus mark is an outline): it is as tall as the whole
          transcript, and a shadow made every small repaint inside it (a playback tick, a
          keystroke) repaint the shadow too, 30-40 ms a frame where the page paints on the CPU.
          Nor a transition of the focus mark: it repainted the whole box on every frame for a
          while after the caret was placed, under the first keystroke. */}
      <div
        data-proofreader-unified-transcript="true"
        className="flex min-h-[12rem] min-w-0 overflow-x-clip rounded-md border border-gray-700/70 bg-gray-950/80 outline-offset-0 focus-within:border-sky-500/45 focus-within:outline focus-within:outline-1 focus-within:outline-sky-500/25"
      >
        <nav aria-label="Segment start times" className="w-[4.5rem] shrink-0 border-r border-gray-800/60 font-mono text-[10px] tabular-nums" />
        <div ref={bodyRef} className="proofreader-unified-transcript-body min-w-0 flex-1 space-y-0 px-3 py-2.5">
          {blocks.map((b, i) => {
            if (!inRange(i, rendered) && !inRange(i, retiring.blocks) && !inRange(i, prepared.range) && i !== focusedBlock && pendingFocus?.index !== i && !altByBlock.has(i)) {
              return cachedSpacer(spacers.current, b, i, heights.current.get(b.refKey) ?? estimateBlockHeight(b, bodyWidth));
            }
            const ch = channelsOf(b);
            return (
              <SegmentBlock
                key={b.refKey}
                blockIndex={i}
                block={b}
                singleChannel={ch.single}
                majorityChannel={ch.majority}
                playheadChannelHint={props.playheadChannelHint ?? null}
                channelLabels={props.channelLabels ?? null}
                blockAtTime={blockAtTime}
                listenTrailEnabled={props.listenTrailEnabled}
                seekFlashOn={i === flashBlock}
                jumpOriginTime={i === originBlock ? (origin ?? null) : null}
                onReturnToJumpOrigin={i === originBlock ? props.onReturnToJumpOrigin : undefined}
                selection={selectionTouches(props.selection, b) ? props.selection : null}
                isPlaying={i === focusedBlock ? props.isPlaying : false}
                play={props.play}
                pause={props.pause}
                seek={props.seek}
                setSelection={props.setSelection}
                onBlockWordsChange={onBlockWordsChange}
                onWordClick={props.onWordClick}
                onEnterSplit={stableSplit}
                onSpeakerRename={stableRename}
                scrollMarginClassName={SCROLL_MARGIN_CLASS}
                isFirstSegment={i === 0}
                live={inRange(i, editors) || inRange(i, retiring.editors) || i === focusedBlock || pendingFocus?.index === i}
                isActiveBlock={i === focusedBlock}
                autoFocus={pendingFocus?.index === i ? pendingFocus.where : null}
                alternatives={altByBlock.get(i)}
                alternativeActions={altActions}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}
