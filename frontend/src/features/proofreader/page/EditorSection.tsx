// The transcript itself: the editor inside its context menu. The editor is the part that reads
// the whole word list, so it alone re-renders for a heard mark; the menu around it (with its
// inspector dialog and range preview) shows whole words but no heard state outside the selection,
// so a heard mark elsewhere leaves it alone.
import type { WordJson } from "@qeb/pipeline";
import { memo, useCallback, useMemo } from "react";
import { isTrmPath, useAudioSyncSelector } from "@/features/playback";
import { TranscriptContextMenu } from "../controls/TranscriptContextMenu";
import { SyncedTranscriptEditor } from "../editor/SyncedTranscriptEditor";
import type { TranscriptRenameRequest } from "../editor/UnifiedTranscript";
import { type ChannelConfigEntry, readChannelVolumeSeries } from "../state/reviewData";
import { removeProofInRange, renameSpeaker, renameSpeakerInRange, type TimeRange } from "../state/wordListOps";
import { overlapsRange } from "../state/rangeWords";
import { useAudio, useChannels, useProofreaderStore, useReview, useTranscript, useWords, useWordsButHeard } from "../store/hooks";
import { sameItems } from "../store/slice";
import { useChannelFiles } from "../store/usePeaksLoading";
import { rangePreviewSrc } from "../store/audioStore";
import { useChannelLabels, useParagraphs, useVolumeHintDuration } from "./derived";

export interface EditorSectionProps {
  listenTrail: boolean;
  wordTimings: boolean;
  linkWaveform: boolean;
  /** The mixer's levels, filled in place. */
  channelLevels: number[];
  onRetranscribe: (range: TimeRange, channel: number | null) => void;
  onCopyQA: (range: TimeRange) => Promise<void>;
  onConvertQA: (range: TimeRange) => Promise<void>;
  onUseAlternative: (altId: string) => void;
  onDismissAlternative: (altId: string) => void;
}

const enabledIndicesKey = (config: readonly ChannelConfigEntry[]) =>
  config.length === 0 || config.every((e) => e.enabled !== false) ? [] : config.filter((e) => e.enabled !== false).map((e) => e.index);

type ChannelOption = { index: number; label: string };
const channelOptionsOf = (config: readonly ChannelConfigEntry[]): ChannelOption[] =>
  config.map((e) => ({ index: e.index, label: e.label?.trim() || `Channel ${e.index + 1}` }));
const sameOptions = (a: ChannelOption[], b: ChannelOption[]) => a.length === b.length && a.every((o, i) => o.index === b[i]!.index && o.label === b[i]!.label);

export const EditorSection = memo(function EditorSection(props: EditorSectionProps) {
  const { words: wordsStore } = useProofreaderStore();
  const menuWords = useMenuWords();
  const retranscribeChannelOptions = useChannels((s) => channelOptionsOf(s.channelConfig), sameOptions);
  const saveRangeEdit = (next: WordJson[] | null) => {
    if (next) void wordsStore.saveWords(next);
  };
  // Stored chunks have no one file to play a range of: no preview then.
  const previewSrc = useAudio(rangePreviewSrc);
  const mixPeaks = useAudio((s) => s.mixPeaks);
  const previewAudio = useMemo(() => ({ src: previewSrc, mixPeaks }), [previewSrc, mixPeaks]);

  return (
    <div className="mt-10">
      <TranscriptContextMenu
        localWords={menuWords}
        previewAudio={previewAudio}
        onRetranscribeMixRange={(range) => props.onRetranscribe(range, null)}
        onRetranscribeChannelRange={(index, range) => props.onRetranscribe(range, index)}
        retranscribeChannelOptions={retranscribeChannelOptions}
        listenTrailEnabled={props.listenTrail}
        onRemoveProofForRange={(range) => saveRangeEdit(removeProofInRange(wordsStore.current(), range))}
        onRenameSpeakerForTimeRange={(range, label) => saveRangeEdit(renameSpeakerInRange(wordsStore.current(), range, label))}
        onCopyQA={props.onCopyQA}
        onConvertQA={props.onConvertQA}
      >
        <EditorBody
          listenTrail={props.listenTrail}
          wordTimings={props.wordTimings}
          linkWaveform={props.linkWaveform}
          channelLevels={props.channelLevels}
          onUseAlternative={props.onUseAlternative}
          onDismissAlternative={props.onDismissAlternative}
        />
      </TranscriptContextMenu>
    </div>
  );
});

/** The words the context menu collects for a range (and its inspector shows): a heard mark
 *  changes them only when it falls in the selected range. */
function useMenuWords(): WordJson[] {
  const selection = useAudioSyncSelector((v) => v.selection);
  const heardMatters = useMemo(() => {
    if (!selection || !(selection.end > selection.start)) return undefined;
    return (w: WordJson) => overlapsRange(w, selection);
  }, [selection]);
  return useWordsButHeard(heardMatters);
}

type EditorBodyProps = Pick<EditorSectionProps, "listenTrail" | "wordTimings" | "linkWaveform" | "channelLevels" | "onUseAlternative" | "onDismissAlternative">;

const EditorBody = memo(function EditorBody(props: EditorBodyProps) {
  const store = useProofreaderStore();
  const { words: wordsStore, channels } = store;
  const t = useTranscript();
  const words = useWords();
  const paragraphs = useParagraphs();
  const channelLabels = useChannelLabels();
  const enabledKey = useChannels((s) => enabledIndicesKey(s.channelConfig), sameItems);
  const enabledChannelIndices = useMemo(() => (enabledKey.length === 0 ? null : new Set(enabledKey)), [enabledKey]);
  const channelCount = useChannels((s) => s.channelConfig.length);
  const channelFiles = useChannelFiles(store);
  const volumeSeries = useMemo(() => readChannelVolumeSeries(t), [t]);
  const volumeHintDurationSec = useVolumeHintDuration();
  const saveFromEditor = useCallback((next: WordJson[]) => void wordsStore.saveWords(next), [wordsStore]);
  const renameFromTranscript = useCallback(
    (req: TranscriptRenameRequest) => {
      const result = renameSpeaker(wordsStore.current(), channels.current(), {
        newLabel: req.newLabel,
        scope: req.scope,
        globalWordIndices: req.globalWordIndices,
        originalLabel: req.originalLabel,
      });
      if (!result) return;
      if (result.config) channels.changeChannelConfig(result.config, { relabelWords: false });
      void wordsStore.writeWordsDirect(result.words, req.scope === "segment" ? "Failed to persist segment speaker rename" : "Failed to persist global speaker rename");
    },
    [wordsStore, channels],
  );
  const alternatives = useReview((s) => s.alternatives);
  const channelActivityLevels =
    (channelFiles.channelPaths?.length ?? 0) > 0 || isTrmPath(channelFiles.allMixPath) || channelCount >= 2 ? props.channelLevels : null;

  return (
    <SyncedTranscriptEditor
      words={words}
      setLocalWords={wordsStore.setWords}
      currentWords={wordsStore.peek}
      attachPendingMarks={wordsStore.attachPendingMarks}
      onWordsChange={saveFromEditor}
      speakerParagraphs={paragraphs}
      enabledChannelIndices={enabledChannelIndices}
      onSpeakerRenameFromTranscript={renameFromTranscript}
      listenTrailEnabled={props.listenTrail}
      showWordTimings={props.wordTimings}
      channelLabels={channelLabels}
      linkWaveformToVisibleTranscript={props.linkWaveform}
      channelActivityLevels={channelActivityLevels}
      channelVolumeSeries={volumeSeries}
      volumeHintDurationSec={volumeHintDurationSec}
      alternatives={alternatives}
      onUseAlternative={props.onUseAlternative}
      onDismissAlternative={props.onDismissAlternative}
    />
  );
});
