// The one continuous surface holding every speaker block, with a gutter of start times and the
// playhead and jump-origin markers. Each block receives only the inputs that concern it, so a
// playhead tick re-renders the block under the playhead and nothing else.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import type { WordJson } from "@qeb/pipeline";
import { blockIndexAtTime, globalIndicesOf, spliceBlockWords, type EditorBlock } from "./blocks";
import { majorityChannelOf, singleChannelOf } from "../playback/channelColors";
import { BlockNavigationProvider, useBlockNavigation } from "./blockNavigation";
import type { EnterSplitPayload, WordClickMeta } from "./ProofreadSegment";
import { SegmentBlock } from "./SegmentBlock";
import type { SpeakerRenameRequest } from "./SpeakerChip";
import { useAudioSyncSelector, type TimeSelection } from "../playback/audioSync";

export interface TranscriptRenameRequest {
  newLabel: string;
  scope: "segment" | "allChannel";
  channelIndex: number | null;
  originalLabel: string;
  globalWordIndices: number[];
}

export interface UnifiedTranscriptProps {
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
}

export const SCROLL_MARGIN_CLASS = "scroll-mt-[calc(var(--app-navbar-height,64px)+var(--proofreader-sticky-height,200px)+12px)]";
/** How far beyond the viewport block editors are kept mounted. */
const LIVE_MARGIN_PX = 600;

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function UnifiedTranscript(props: UnifiedTranscriptProps) {
  if (props.editorBlocks.length === 0) {
    return <div className="text-xs text-gray-500 italic">No words in this transcript.</div>;
  }
  return (
    <BlockNavigationProvider blockCount={props.editorBlocks.length}>
      <SurfaceBody {...props} />
    </BlockNavigationProvider>
  );
}

function selectionTouches(sel: TimeSelection | null, b: EditorBlock): boolean {
  return !!sel && sel.end > sel.start && b.rowEnd >= Math.max(0, sel.start) && b.rowStart <= Math.max(0, sel.end);
}

function SurfaceBody(props: UnifiedTranscriptProps) {
  const { editorBlocks: blocks } = props;
  const nav = useBlockNavigation()!;
  const navRef = useRef(nav);
  navRef.current = nav;
  const latest = useRef(props);
  latest.current = props;
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const [live, setLive] = useState<ReadonlySet<number>>(() => new Set());
  const [pendingFocus, setPendingFocus] = useState<{ index: number; where: "start" | "end" } | null>(null);

  const layoutKey = useMemo(() => blocks.map((b) => b.refKey).join("|"), [blocks]);

  // Editors are mounted for blocks within reach of the viewport.
  useEffect(() => {
    const body = bodyRef.current;
    if (!body || typeof IntersectionObserver === "undefined") {
      setLive(new Set(blocks.map((_, i) => i)));
      return;
    }
    const near = new Set<number>();
    const io = new IntersectionObserver(
      (entries) => {
        let changed = false;
        for (const e of entries) {
          const i = Number((e.target as HTMLElement).dataset.proofreaderBlockIndex);
          if (e.isIntersecting ? !near.has(i) : near.has(i)) {
            if (e.isIntersecting) near.add(i);
            else near.delete(i);
            changed = true;
          }
        }
        if (changed) setLive(new Set(near));
      },
      { rootMargin: `${LIVE_MARGIN_PX}px 0px ${LIVE_MARGIN_PX}px 0px` },
    );
    for (const el of body.querySelectorAll<HTMLElement>(":scope > [data-proofreader-block-index]")) io.observe(el);
    return () => io.disconnect();
  }, [layoutKey]);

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

  const channels = useMemo(() => blocks.map((b) => ({ single: singleChannelOf(b.visibleWords), majority: majorityChannelOf(b.visibleWords) })), [blocks]);

  // Re-renders when the playhead moves into another block, not on every tick.
  const timeBlock = useAudioSyncSelector((v) => (isNum(v.currentTime) ? blockIndexAtTime(blocks, v.currentTime) : -1));
  const origin = props.jumpOriginTime;
  const originBlock = isNum(origin) ? blockIndexAtTime(blocks, origin) : -1;
  const focusedBlock = nav.activeBlockIndex;
  const stableRename = props.onSpeakerRenameFromTranscript ? onSpeakerRename : undefined;
  const stableSplit = props.onEnterSplitAtCaret ? onEnterSplit : undefined;

  return (
    <div ref={props.segmentListRef} className="min-w-0 space-y-1">
      <div
        data-proofreader-unified-transcript="true"
        className="flex min-h-[12rem] min-w-0 overflow-x-clip rounded-md border border-gray-700/70 bg-gray-950/80 shadow-inner focus-within:border-sky-500/45 focus-within:ring-1 focus-within:ring-sky-500/25 transition-[box-shadow,border-color]"
      >
        <nav aria-label="Segment start times" className="w-[4.5rem] shrink-0 border-r border-gray-800/60 font-mono text-[10px] tabular-nums" />
        <div ref={bodyRef} className="proofreader-unified-transcript-body min-w-0 flex-1 space-y-0 px-3 py-2.5">
          {blocks.map((b, i) => {
            const ch = channels[i]!;
            const inTime = i === timeBlock;
            return (
              <SegmentBlock
                key={b.refKey}
                blockIndex={i}
                block={b}
                singleChannel={ch.single}
                majorityChannel={ch.majority}
                playheadChannelHint={inTime ? (props.playheadChannelHint ?? null) : null}
                channelLabels={props.channelLabels ?? null}
                holdsPlayhead={inTime}
                listenTrailEnabled={props.listenTrailEnabled}
                seekFlashOn={inTime && props.seekFlashOn}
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
                live={live.has(i) || i === focusedBlock || pendingFocus?.index === i}
                isActiveBlock={i === focusedBlock}
                autoFocus={pendingFocus?.index === i ? pendingFocus.where : null}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}
