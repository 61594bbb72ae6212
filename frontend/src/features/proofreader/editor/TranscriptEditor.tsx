// The proofreader's editable transcript: speaker blocks on one surface, the Enter split, the
// listen trail, the waveform window that follows the visible text, and scrolling on request.
// It never saves: every change goes back through the callbacks.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { WordJson } from "@qeb/pipeline";
import { activeWordCard, wordIndexAtTime } from "@/domain/words/wordDiagnostics";
import {
  CONTROL_BAR_SCROLL_SOURCE,
  useAudioSyncActions,
  useAudioSyncSelector,
  useAudioSyncStore,
  usePlayheadListener,
} from "@/features/playback";
import { ActiveWordCard } from "./ActiveWordCard";
import {
  buildEditorBlocksReusing,
  enterSplitBlockWords,
  listenTrailStep,
  newEditorBlockCache,
  scrollTargetBlock,
  spliceBlockWords,
  viewportWindow,
  type EditorBlock,
  type ListenTrailMemory,
  type SpeakerParagraph,
} from "./blocks";
import type { EnterSplitPayload, WordClickMeta } from "./ProofreadSegment";
import { smoothScrollIntoView, topScrollReserve, type ScrollSignal } from "./scrolling";
import { UnifiedTranscript, type TranscriptRenameRequest } from "./UnifiedTranscript";

export interface TranscriptEditorProps {
  words: WordJson[];
  setLocalWords: (words: WordJson[]) => void;
  onWordsChange?: (words: WordJson[]) => void;
  speakerParagraphs: SpeakerParagraph[];
  enabledChannelIndices?: ReadonlySet<number> | null;
  onWordClick?: (event: MouseEvent | ReactMouseEvent, start: number, end: number, meta: WordClickMeta) => void;
  onSpeakerRenameFromTranscript?: (req: TranscriptRenameRequest) => void;
  listenTrailEnabled?: boolean;
  showWordTimings?: boolean;
  playheadChannelHint?: number | null;
  channelLabels?: (string | null | undefined)[] | null;
  linkWaveformToVisibleTranscript?: boolean;
}

const SCROLL_MS = 520;
const FLASH_MS = 900;

export function TranscriptEditor(props: TranscriptEditorProps) {
  const {
    words,
    setLocalWords,
    onWordsChange,
    speakerParagraphs,
    enabledChannelIndices = null,
    listenTrailEnabled = true,
    showWordTimings = false,
    linkWaveformToVisibleTranscript = true,
  } = props;
  const store = useAudioSyncStore();
  const sync = useAudioSyncActions();
  // Fields that change now and then; the playhead itself is followed outside rendering.
  const duration = useAudioSyncSelector((v) => v.duration);
  const isPlaying = useAudioSyncSelector((v) => v.isPlaying);
  const selection = useAudioSyncSelector((v) => v.selection);
  const jumpOriginTime = useAudioSyncSelector((v) => v.jumpOriginTime);
  const transcriptScrollPulse = useAudioSyncSelector((v) => v.transcriptScrollPulse);

  // Unchanged paragraphs keep their block objects, so their views are skipped.
  const blockCache = useRef(newEditorBlockCache());
  const blocks = useMemo(() => buildEditorBlocksReusing(speakerParagraphs, enabledChannelIndices, blockCache.current), [speakerParagraphs, enabledChannelIndices]);
  const latest = useRef({ words, blocks, speakerParagraphs, setLocalWords, onWordsChange, sync, listenTrailEnabled });
  latest.current = { words, blocks, speakerParagraphs, setLocalWords, onWordsChange, sync, listenTrailEnabled };

  // ---- Enter split ----
  const onEnterSplitAtCaret = useCallback((blockIndex: number, payload: EnterSplitPayload) => {
    const l = latest.current;
    const block = l.blocks[blockIndex];
    if (!block) return;
    const next = enterSplitBlockWords(block, payload.bodyText, payload.caretCharOffset, l.speakerParagraphs);
    if (!next) return;
    const list = spliceBlockWords(l.words, block.visibleWords, next);
    if (!list) return;
    l.setLocalWords(list);
    l.onWordsChange?.(list);
    l.sync.setSelection(null, "text");
  }, []);

  // ---- listen trail ----
  const trail = useRef<ListenTrailMemory>({ lastTime: null, boundary: null });
  const trailWasOn = useRef(listenTrailEnabled);
  const runTrail = (time: number) => {
    const l = latest.current;
    const next = listenTrailStep(trail.current, l.words, time, store.getSnapshot().isPlaying, l.listenTrailEnabled, () => new Date().toISOString());
    if (next) l.setLocalWords(next);
  };
  usePlayheadListener(runTrail);
  useEffect(() => {
    if (listenTrailEnabled && !trailWasOn.current) trail.current = { lastTime: null, boundary: null };
    trailWasOn.current = listenTrailEnabled;
    runTrail(store.getSnapshot().currentTime);
  }, [isPlaying, words, listenTrailEnabled]);

  // ---- waveform window follows the visible transcript ----
  const listRef = useRef<HTMLDivElement | null>(null);
  const lastWindow = useRef<{ start: number; duration: number } | null>(null);
  const linkRef = useRef({ on: linkWaveformToVisibleTranscript, duration });
  linkRef.current = { on: linkWaveformToVisibleTranscript, duration };
  const onVisibleBlocksChange = useCallback((indices: number[]) => {
    const { on, duration: d } = linkRef.current;
    const l = latest.current;
    if (!on || !(d > 0) || l.sync.isTranscriptWaveformLinkPaused()) return;
    const rows = indices.map((i) => l.blocks[i]).filter((b): b is EditorBlock => !!b);
    const win = viewportWindow(rows, lastWindow.current);
    if (!win) return;
    lastWindow.current = win;
    l.sync.setWaveformZoom({ startSec: win.start, durationSec: win.duration }, "transcript-viewport");
  }, []);
  const topReservePx = useMemo(() => topScrollReserve(), [blocks.length]);

  // ---- scroll requested by the control bar ----
  const [flashUntil, setFlashUntil] = useState(0);
  const scrollToken = useRef<ScrollSignal | null>(null);
  useEffect(() => {
    const pulse = transcriptScrollPulse;
    if (!pulse || pulse.scrollSource !== CONTROL_BAR_SCROLL_SOURCE || !Number.isFinite(pulse.timeSec)) return;
    if (scrollToken.current) scrollToken.current.cancelled = true;
    const token: ScrollSignal = { cancelled: false };
    scrollToken.current = token;
    let f2 = 0;
    const f1 = requestAnimationFrame(() => {
      f2 = requestAnimationFrame(() => {
        if (token.cancelled) return;
        const list = listRef.current;
        if (!list) return;
        let target = list.querySelector<HTMLElement>('[data-proofreader-active-word="1"]');
        const activeWordHolds = target && pulse.timeSec >= Number(target.closest<HTMLElement>("[data-row-start]")?.dataset.rowStart ?? -Infinity);
        if (!target || !activeWordHolds) {
          const i = scrollTargetBlock(latest.current.blocks, pulse.timeSec);
          target = i >= 0 ? list.querySelector<HTMLElement>(`[data-proofreader-block-index="${i}"]`) : null;
        }
        if (!target) return;
        void smoothScrollIntoView(target, { topReservePx: topScrollReserve(), durationMs: SCROLL_MS, signal: token }).then(() => {
          if (!token.cancelled) setFlashUntil(Date.now() + FLASH_MS);
        });
      });
    });
    return () => {
      cancelAnimationFrame(f1);
      if (f2) cancelAnimationFrame(f2);
    };
  }, [transcriptScrollPulse]);
  useEffect(() => {
    if (!flashUntil) return;
    const id = setTimeout(() => setFlashUntil(0), Math.max(40, flashUntil - Date.now()));
    return () => clearTimeout(id);
  }, [flashUntil]);
  useEffect(
    () => () => {
      if (scrollToken.current) scrollToken.current.cancelled = true;
    },
    [],
  );

  return (
    <>
      <UnifiedTranscript
        editorBlocks={blocks}
        words={words}
        setLocalWords={setLocalWords}
        onWordsChange={onWordsChange}
        listenTrailEnabled={listenTrailEnabled}
        seekFlashOn={flashUntil > 0}
        jumpOriginTime={jumpOriginTime}
        onReturnToJumpOrigin={sync.returnToJumpOrigin}
        selection={selection}
        isPlaying={isPlaying}
        play={sync.play}
        pause={sync.pause}
        seek={sync.seek}
        setSelection={sync.setSelection}
        onWordClick={props.onWordClick}
        onSpeakerRenameFromTranscript={props.onSpeakerRenameFromTranscript}
        onEnterSplitAtCaret={onEnterSplitAtCaret}
        playheadChannelHint={props.playheadChannelHint}
        channelLabels={props.channelLabels}
        segmentListRef={listRef}
        onVisibleBlocksChange={onVisibleBlocksChange}
        topReservePx={topReservePx}
      />
      {showWordTimings && <ActiveWordCardHost words={words} seek={sync.seek} />}
    </>
  );
}

/** The card follows the playhead on its own: it re-renders when another word comes under it. */
function ActiveWordCardHost({ words, seek }: { words: WordJson[]; seek: (time: number, tag: string) => void }) {
  const index = useAudioSyncSelector((v) => wordIndexAtTime(words, v.currentTime));
  if (index < 0) return null;
  const w = words[index]!;
  const card = activeWordCard(true, words, (w.start + w.end) / 2);
  return card ? <ActiveWordCard data={card} seek={seek} /> : null;
}
