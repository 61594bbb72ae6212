// The tools panel under the top bar, with the page's own tab contents: the paragraph structure
// with its suggested splits, and the text cleanup over the words and the current selection.
import { TextCleanupPanel } from "@/features/cleanup";
import { type PeakDiagnosticsReport, useAudioSyncSelector } from "@/features/playback";
import { speakerSegments } from "@/domain/words/wordDiagnostics";
import { useMemo } from "react";
import type { WordJson } from "@qeb/pipeline";
import { ParagraphActions } from "../editor/ParagraphActions";
import { AiUsagePanel } from "../panels/AiUsagePanel";
import { PeaksInspector } from "../panels/PeaksInspector";
import { ProofreaderSidePanel, type SidePanelTab } from "../panels/ProofreaderSidePanel";
import { SuggestedSplitHint } from "../panels/SuggestedSplitHint";
import { TrmHintCard, TrmInfoPanel } from "@/features/review";
import { DebugTab, type ReferenceState } from "../panels/DebugTab";
import { keepHeardMarks } from "../state/wordFieldsMemo";
import { mergeWithNext, splitParagraphAt } from "../state/wordListOps";
import { retryAudio } from "../store/useAudioLoading";
import { useChannelFiles } from "../store/usePeaksLoading";
import { useAudio, useChannels, useProofreaderStore, useRecordField, useReview, useTranscript, useWordsButHeard, useWordsByFields } from "../store/hooks";
import { useLabelLookup, useParagraphStructure } from "./derived";
import { useExportSettings } from "./Publishers";
import type { Boost } from "./useBoost";

export interface SidePanelSectionProps {
  open: boolean;
  tab: SidePanelTab;
  admin: boolean;
  onOpenChange: (open: boolean) => void;
  onTabChange: (tab: SidePanelTab) => void;
  linkWaveform: boolean;
  onLinkWaveformChange: (on: boolean) => void;
  doubleSpace: boolean;
  onDoubleSpaceChange: (on: boolean) => void;
  boost: Boost;
  waveformDebugSnapshot: PeakDiagnosticsReport | null;
  wordTimings: boolean;
}

function withChannelLabel(w: WordJson, labels: Map<number, string>): WordJson {
  const label = typeof w.channel === "number" ? labels.get(w.channel)?.trim() : undefined;
  return label ? { ...w, speaker: label } : w;
}

/** "Structure": the paragraph actions, then the suggested split ahead of the playhead, or a line
 *  saying there is none. */
export function StructureTab() {
  const { words } = useProofreaderStore();
  // Heard marks change none of what the tab shows or its actions read.
  const paragraphs = useParagraphStructure();
  const stepResults = useRecordField((t) => t.stepResults);
  const list = useWordsByFields(["speaker", "start", "end", "word", "channel"]);
  const labels = useLabelLookup();
  // A channel the reviewer named speaks under that name.
  const segments = useMemo(() => speakerSegments(stepResults, list.map((w) => withChannelLabel(w, labels))), [stepResults, list, labels]);
  const save = (next: WordJson[] | null) => {
    if (next) void words.saveWords(next);
  };
  return (
    <div className="space-y-3">
      <ParagraphActions
        speakerParagraphs={paragraphs}
        onSplitAtCursor={(time) => save(splitParagraphAt(words.current(), paragraphs, time))}
        onMergeWithNext={(start) => save(mergeWithNext(words.current(), paragraphs, start))}
      />
      {segments.length > 0 ? (
        <SuggestedSplitHint speakerSegments={segments} onSplitAt={(at) => save(splitParagraphAt(words.current(), paragraphs, at))} />
      ) : (
        <p className="text-sm text-muted-foreground">No suggested speaker splits for this transcript.</p>
      )}
    </div>
  );
}

/** "Debug": the transcript against a reference text. Mounted only while the tab shows, so the
 *  words it reads cost nothing otherwise. */
function DebugCompareTab(props: {
  wordTimings: boolean;
  reference: ReferenceState;
  onReferenceChange: (update: (cur: ReferenceState) => ReferenceState) => void;
}) {
  const store = useProofreaderStore();
  const t = useTranscript();
  // The comparison shows no heard state: a heard mark re-renders nothing here.
  const words = useWordsButHeard();
  const paragraphs = useParagraphStructure();
  const settings = useExportSettings();
  const channelFiles = useChannelFiles(store);
  const compare = {
    words,
    speakerParagraphs: paragraphs,
    exportTemplate: settings.template,
    exportBlankLineBetweenParagraphs: settings.blankLineBetweenParagraphs,
    channelFiles,
    showWordTimings: props.wordTimings,
  };
  return <DebugTab compare={compare} fileUrl={t.fileUrl} reference={props.reference} onReferenceChange={props.onReferenceChange} />;
}

function TextToolsTab() {
  const store = useProofreaderStore();
  // The cleanup reads and shows no heard state, so a heard mark neither re-renders the panel nor
  // runs its preview again; a list it applies (made from the words it was given, or its undo)
  // takes the marks set since, so none is lost.
  const words = useWordsButHeard();
  const selection = useAudioSyncSelector((v) => v.selection);
  return <TextCleanupPanel words={words} selection={selection} onApplyWords={(next) => void store.words.saveWords(keepHeardMarks(next, store.words.current()))} />;
}

export function SidePanelSection(props: SidePanelSectionProps) {
  const store = useProofreaderStore();
  const t = useTranscript();
  const notes = useReview((s) => s.reviewerNotes);
  const channelConfig = useChannels((s) => s.channelConfig);
  const promptAfterVolumeSave = useChannels((s) => s.promptAfterVolumeSave);
  const audioError = useAudio((s) => s.audioError);
  const waveformError = useAudio((s) => s.waveformError);
  const channelFiles = useChannelFiles(store);
  const { boost } = props;
  return (
    <ProofreaderSidePanel
      open={props.open}
      tab={props.tab}
      admin={props.admin}
      filename={t.filename ?? null}
      onOpenChange={props.onOpenChange}
      onTabChange={props.onTabChange}
      notes={notes}
      onNotesChange={store.review.setReviewerNotes}
      linkWaveform={props.linkWaveform}
      onLinkWaveformChange={props.onLinkWaveformChange}
      doubleSpace={props.doubleSpace}
      onDoubleSpaceChange={props.onDoubleSpaceChange}
      fileUrl={t.fileUrl}
      channelConfig={channelConfig}
      hasBoostSource={Boolean(channelFiles.allMixPath || channelFiles.channelPaths?.length)}
      promptAfterVolumeSave={promptAfterVolumeSave}
      onPromptAfterVolumeSaveChange={store.channels.setPromptAfterVolumeSave}
      audioError={audioError}
      onRetryAudio={() => void retryAudio(store)}
      waveformError={waveformError}
      onRetryWaveform={store.audio.retryWaveform}
      boost={boost.state}
      onBoostChange={boost.change}
      onBoost={() => void boost.run()}
      renderDebug={(reference, onReferenceChange) => (
        <DebugCompareTab wordTimings={props.wordTimings} reference={reference} onReferenceChange={onReferenceChange} />
      )}
      slots={{
        trmHint: <TrmHintCard filepath={t.fileUrl} />,
        trmInfo: <TrmInfoPanel trmFilePath={t.fileUrl} />,
        telemetry: <AiUsagePanel transcript={t} />,
        waveform: <PeaksInspector snapshot={props.waveformDebugSnapshot} />,
        structure: <StructureTab />,
        textTools: <TextToolsTab />,
      }}
    />
  );
}
