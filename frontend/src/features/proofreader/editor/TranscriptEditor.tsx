// The proofreader's editable transcript: speaker blocks on one surface, the Enter split, the
// listen trail, the waveform window that follows the visible text, and scrolling on request.
// It never saves: every change goes back through the callbacks.
import { useCallback, useMemo, useRef, type MouseEvent as ReactMouseEvent } from "react";
import type { WordJson } from "@qeb/pipeline";
import { useAudioSyncActions, useAudioSyncSelector } from "@/features/playback";
import type { SelectionAlternative } from "../state/reviewData";
import { ActiveWordCardHost } from "./ActiveWordCard";
import { enterSplitBlockWords, spliceBlockWords } from "./blockEdits";
import { buildEditorBlocksReusing, newEditorBlockCache, type EditorBlock, type SpeakerParagraph } from "./blocks";
import { viewportWindow } from "./blockTimes";
import type { EnterSplitPayload, WordClickMeta } from "./ProofreadSegment";
import { topScrollReserve, type ScrollPreparation } from "./scrolling";
import { useControlBarScroll } from "./useControlBarScroll";
import { HeardMarksContext, useListenTrail } from "./useListenTrail";
import { UnifiedTranscript, type TranscriptRenameRequest } from "./UnifiedTranscript";

export interface TranscriptEditorProps {
  words: WordJson[];
  setLocalWords: (words: WordJson[]) => void;
  /** The list as it is now, which may be ahead of `words` (a change not rendered yet): the heard
   *  marks are put on it. It only reads the list (no marks put on it). */
  currentWords?: () => WordJson[];
  /** Where the page's list takes the listen trail's way of putting its gathered marks on it, for
   *  whatever changes the list from outside the editor. */
  attachPendingMarks?: (flush: () => void) => () => void;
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
  /** Stored alternative wordings (re-transcriptions) with their use and dismissal. */
  alternatives?: readonly SelectionAlternative[];
  onUseAlternative?: (id: string) => void | Promise<void>;
  onDismissAlternative?: (id: string) => void;
}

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
  const sync = useAudioSyncActions();
  // Fields that change now and then; the playhead itself is followed outside rendering.
  const duration = useAudioSyncSelector((v) => v.duration);
  const isPlaying = useAudioSyncSelector((v) => v.isPlaying);
  const selection = useAudioSyncSelector((v) => v.selection);
  const jumpOriginTime = useAudioSyncSelector((v) => v.jumpOriginTime);

  // Unchanged paragraphs keep their block objects, so their views are skipped.
  const blockCache = useRef(newEditorBlockCache());
  const blocks = useMemo(() => buildEditorBlocksReusing(speakerParagraphs, enabledChannelIndices, blockCache.current), [speakerParagraphs, enabledChannelIndices]);
  const trail = useListenTrail(words, isPlaying, listenTrailEnabled, setLocalWords, props.currentWords, props.attachPendingMarks);
  const withHeard = trail.absorb;
  // A save of the editor's stores the words heard since the last applied marks.
  const saveWords = useCallback((list: WordJson[]) => latest.current.onWordsChange?.(withHeard(list)), [withHeard]);
  const latest = useRef({ words, blocks, speakerParagraphs, setLocalWords, onWordsChange, sync });
  latest.current = { words, blocks, speakerParagraphs, setLocalWords, onWordsChange, sync };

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
    saveWords(list);
    l.sync.setSelection(null, "text");
  }, []);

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

  const scrollPreparation = useRef<ScrollPreparation | null>(null);
  const seekFlashOn = useControlBarScroll(listRef, () => latest.current.blocks, scrollPreparation);

  return (
    <HeardMarksContext.Provider value={trail}>
      <UnifiedTranscript
        editorBlocks={blocks}
        words={words}
        setLocalWords={setLocalWords}
        onWordsChange={onWordsChange && saveWords}
        listenTrailEnabled={listenTrailEnabled}
        seekFlashOn={seekFlashOn}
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
        alternatives={props.alternatives}
        onUseAlternative={props.onUseAlternative}
        onDismissAlternative={props.onDismissAlternative}
        scrollPreparation={scrollPreparation}
      />
      {showWordTimings && <ActiveWordCardHost words={words} seek={sync.seek} />}
    </HeardMarksContext.Provider>
  );
}
