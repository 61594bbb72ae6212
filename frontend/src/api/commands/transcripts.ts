import { replaceTranscriptUsageLedger } from "@qeb/pipeline/ledger";
import type { Invoke, InvokeOptions } from "@/platform/types";
import type { CaseMetadata, ReviewMetadataFields, Transcript, TranscriptListReply, UsageLedger } from "../records";
import type { Call } from "./call";

const RAW_JSON_TEXT: InvokeOptions = { jsonText: "rawJson" };

const REVIEW_KEYS = [
  "caseTitle",
  "scheduledStartAt",
  "reviewerStatus",
  "progressPercent",
  "notesJson",
  "selectionHistoryJson",
  "checkpointsJson",
] as const;

/** The argument object of `update_transcript_review_metadata`: only the keys the caller gave, so
 *  that one column can change without touching the others; an undefined value clears (null). */
export function reviewMetadataArgs(id: string, fields: ReviewMetadataFields): Record<string, unknown> {
  const args: Record<string, unknown> = { id };
  for (const key of REVIEW_KEYS) {
    if (!Object.prototype.hasOwnProperty.call(fields, key)) continue;
    const value = fields[key];
    if (key === "progressPercent") {
      args[key] = typeof value === "number" && !Number.isNaN(value) ? value : (value ?? null);
    } else {
      args[key] = value === undefined ? null : value;
    }
  }
  return args;
}

/** Transcript rows (subsystem 2). */
export const transcriptCommands = (call: Call, invoke: Invoke) => ({
  getAllTranscripts: () => call<Transcript[]>("get_all_transcripts"),
  getTranscript: (id: string) => call<Transcript | null>("get_transcript", { id }),
  /** The list page's refresh: the listed fields of every transcript, or `transcripts: null`
   *  when nothing was written since `knownVersion`. */
  getTranscriptList: (knownVersion?: string | null) =>
    call<TranscriptListReply>("get_transcript_list", { knownVersion: knownVersion ?? null }),
  deleteTranscript: (id: string) => call<void>("delete_transcript", { id }),
  updateTranscriptStatus: (id: string, status: string) => call<void>("update_transcript_status", { id, status }),
  updateTranscriptError: (id: string, errorMessage: string) =>
    call<void>("update_transcript_error", { id, errorMessage }),
  /** The whole word list; resolves with the stored list's fingerprint. `rawJson` is JSON text
   *  and travels as such. */
  updateTranscriptData: (id: string, fullText: string, rawJson: string, renderedText: string) =>
    call<string>("update_transcript_data", { id, fullText, rawJson, renderedText }, RAW_JSON_TEXT),
  /** A change to the stored word list made against the list with fingerprint `baseHash`: words
   *  [start, start + deleteCount) replaced by those of `wordsJson`. Resolves with the new
   *  fingerprint; refused ("Stale word list: ...") when the stored list is another. Without
   *  `fullText` the store joins the changed list's words by single spaces (the rendered text the
   *  same, unless given). */
  updateTranscriptWords: (
    id: string,
    baseHash: string,
    start: number,
    deleteCount: number,
    wordsJson: string,
    fullText?: string,
    renderedText?: string,
  ) => call<string>("update_transcript_words", { id, baseHash, start, deleteCount, wordsJson, fullText, renderedText }),
  updateTranscriptWordCounts: (id: string, initial: number, finalCount: number) =>
    call<void>("update_transcript_word_counts", { id, initial, finalCount }),
  updateTranscriptStepResults: (id: string, stepResults: unknown[]) =>
    call<void>("update_transcript_step_results", { id, stepResults: JSON.stringify(stepResults) }),
  /** A whole-ledger write, queued with every other ledger write of the transcript (one writer:
   *  the pipeline's ledger), so it never lands in the middle of a read-merge-write. */
  updateTranscriptUsageLedger: (id: string, ledger: UsageLedger) =>
    replaceTranscriptUsageLedger<void>(
      {
        id,
        usageEvents: ledger.usageEvents,
        totalAiCostUsd: ledger.totalAiCostUsd,
        totalInputTokens: ledger.totalInputTokens,
        totalOutputTokens: ledger.totalOutputTokens,
        lastAiUsageAt: ledger.lastAiUsageAt,
        totalAsrCostUsd: ledger.totalAsrCostUsd ?? null,
        totalLlmCostUsd: ledger.totalLlmCostUsd ?? null,
        costByStageJson: ledger.costByStageJson ?? null,
      },
      invoke,
    ),
  updateTranscriptAudioAnalysis: (id: string, audioAnalysis: string) =>
    call<void>("update_transcript_audio_analysis", { id, audioAnalysis }),
  updateTranscriptChannelFiles: (id: string, channelFiles: string) =>
    call<void>("update_transcript_channel_files", { id, channelFiles }),
  updateTranscriptChannelConfig: (id: string, channelConfig: string) =>
    call<void>("update_transcript_channel_config", { id, channelConfig }),
  updateTranscriptActivityAnalysis: (id: string, activityAnalysis: string) =>
    call<void>("update_transcript_activity_analysis", { id, activityAnalysis }),
  updateTranscriptParagraphs: (id: string, paragraphsJson: string) =>
    call<void>("update_transcript_paragraphs", { id, paragraphsJson }),
  updateTranscriptCaseMetadata: (id: string, caseMetadata: CaseMetadata) =>
    call<void>("update_transcript_case_metadata", { id, caseMetadata: JSON.stringify(caseMetadata) }),
  updateTranscriptReviewMetadata: (id: string, fields: ReviewMetadataFields) =>
    call<void>("update_transcript_review_metadata", reviewMetadataArgs(id, fields)),
  updateTranscriptFileUrl: (id: string, fileUrl: string) =>
    call<void>("update_transcript_file_url", { id, fileUrl }),
  updateTranscriptMatchPercent: (id: string, matchPercent: string) =>
    call<void>("update_transcript_match_percent", { id, matchPercent }),
  updateTranscriptChunkProgress: (id: string, chunkProgress: string) =>
    call<void>("update_transcript_chunk_progress", { id, chunkProgress }),
  updateTranscriptOvertalkRegions: (id: string, overtalkRegions: string) =>
    call<void>("update_transcript_overtalk_regions", { id, overtalkRegions }),
});
