// Records the native commands exchange with the page. Replies are passed through as the back end
// sends them; these types name what the page reads.

import type { AudioChunkInsert } from "@qeb/pipeline";

/** One stored transcript, as the store sends it: all 49 fields, in the store's order, always
 *  present (null when the column is empty). JSON-bearing columns stay texts. */
export interface Transcript {
  id: string;
  filename: string;
  status: string;
  createdAt: string;
  completedAt: string | null;
  errorMessage: string | null;
  replicateId: string | null;
  duration: number | null;
  fullText: string | null;
  rawJson: string | null;
  renderedText: string | null;
  formattedText: string | null;
  llmText: string | null;
  llmScrubbed: string | null;
  fileUrl: string | null;
  sourceFilePath: string | null;
  convStartedAt: string | null;
  llmStartedAt: string | null;
  caseMetadata: string | null;
  wordCountInitial: number | null;
  wordCountFinal: number | null;
  matchPercent: string | null;
  compareText: string | null;
  stepResults: string | null;
  audioAnalysis: string | null;
  channelFiles: string | null;
  channelConfig: string | null;
  activityAnalysis: string | null;
  paragraphsJson: string | null;
  caseTitle: string | null;
  scheduledStartAt: string | null;
  reviewerStatus: string | null;
  progressPercent: number | null;
  notesJson: string | null;
  selectionHistoryJson: string | null;
  checkpointsJson: string | null;
  channelPeaksJson: string | null;
  chunkProgress: string | null;
  channelVolumeData: string | null;
  overtalkRegions: string | null;
  usageEvents: string | null;
  totalAiCostUsd: number | null;
  totalInputTokens: number | null;
  totalOutputTokens: number | null;
  lastAiUsageAt: string | null;
  timingEventsJson: string | null;
  totalAsrCostUsd: number | null;
  totalLlmCostUsd: number | null;
  costByStageJson: string | null;
}

/** The fields of a transcript the list shows (its own summary read): no word lists or texts.
 *  `rowProblem` names stored values of an unexpected type (given as null). */
export type TranscriptSummary = Pick<
  Transcript,
  | "id"
  | "filename"
  | "status"
  | "createdAt"
  | "errorMessage"
  | "duration"
  | "fileUrl"
  | "sourceFilePath"
  | "wordCountInitial"
  | "wordCountFinal"
  | "stepResults"
  | "channelFiles"
  | "chunkProgress"
  | "totalAiCostUsd"
  | "totalInputTokens"
  | "totalOutputTokens"
> & { rowProblem?: string };

export interface TranscriptListReply {
  /** Changes whenever anything was written to the store. */
  version: string;
  /** Newest first; null when the store is unchanged since the version asked about. */
  transcripts: TranscriptSummary[] | null;
}

export interface UserSettings {
  email: string | null;
  replicateToken: string | null;
  hfToken: string | null;
  defaultPromptId: string | null;
  debugConsole: boolean;
  exportTemplate: string | null;
  exportTemplateWord: string | null;
  exportBlankLineBetweenParagraphs: boolean;
  splitTrmChannels: boolean;
  enableChunking: boolean;
  prioritizeFirst20m: boolean;
  segmentSeconds: number | null;
  defaultRecipeId: string | null;
  enableSummariesGlossary: boolean;
  guessSpeakerNames: boolean;
  regexRecipesJson: string | null;
}

export interface WaveformPeaksDto {
  bins: number;
  duration: number;
  min: number[];
  max: number[];
}

export type EnqueuePeaksResult =
  | { scheduled: false; alreadyHasPeaks: true; bins: number }
  | { scheduled: false; alreadyHasPeaks: false; error: string }
  | { scheduled: true; alreadyHasPeaks: false; path: string };

// The pipeline's chunker writes these rows; one declaration serves both.
export type { AudioChunkInsert };

export interface AudioChunkRow extends AudioChunkInsert {
  id?: number;
  transcriptId?: string;
}

/** Playback chunks of one source file, in time order; none when it is played whole (`reason`). */
export interface PlaybackChunkSet {
  durationSec: number;
  reason: string;
  chunks: Array<{ chunkIndex: number; filePath: string; startSec: number; endSec: number }>;
}

export interface CaseMetadata {
  defendant?: string;
  prosecutor?: string;
  victims?: string;
  judge?: string;
  places?: string;
  slang?: string;
  caseType?: string;
  knownSpeakers?: string[];
  [key: string]: unknown;
}

export interface AudioProcessingRequest {
  files: string[];
  metadata: CaseMetadata;
  skipTrmBackgroundSplit?: boolean;
  copySourceAudioToLibrary: boolean;
}

export interface FfprobeInfo {
  format?: { duration?: string; [key: string]: unknown };
  streams?: Array<{
    index: number;
    codec_type?: string;
    channels?: number;
    channel_layout?: string;
    [key: string]: unknown;
  }>;
}

export interface SavedRecipeSummary {
  id: string;
  name: string;
  description: string | null;
  updatedAt: string;
}

export interface SavedRecipe {
  id: string;
  name: string;
  description: string | null;
  rowsJson: string;
  createdAt: string;
  updatedAt: string;
}

export interface SaveSavedRecipeInput {
  /** Absent or null: a new recipe with a new id. */
  id?: string | null;
  name: string;
  /** Absent or null stores none (an update clears a stored one). */
  description?: string | null;
  rowsJson: string;
}

export interface NativeRecipe {
  id: string;
  name: string;
  description: string;
  inputType: string;
  outputType: string;
  [key: string]: unknown;
}

export interface RunReplicateLlmResult {
  text: string;
  predictionId: string;
  metrics: unknown;
  usage: unknown;
  predictionStatus: string | null;
  predictionCreatedAt: string | null;
  predictionStartedAt: string | null;
  predictionCompletedAt: string | null;
  predictionError: unknown;
  requestId: string | null;
  model: string;
}

export type JobKind =
  | "audioPrep"
  | "peaks"
  | "channelSplit"
  | "ffprobe"
  | "libraryCopy"
  | "recipeStep"
  | "whisperxPrediction";

export type JobStatus = "pending" | "running" | "done" | "failed" | "cancelled";

export interface JobSnapshot {
  id: string;
  transcriptId: string;
  kind: JobKind;
  status: JobStatus;
  pct: number;
  payload: Record<string, unknown>;
  queuedAt: number;
  startedAt?: number | null;
  endedAt?: number | null;
}

/** The review columns `updateTranscriptReviewMetadata` can change; a key left out keeps its column. */
export interface ReviewMetadataFields {
  caseTitle?: string | null;
  scheduledStartAt?: string | null;
  reviewerStatus?: string | null;
  progressPercent?: number | null;
  notesJson?: string | null;
  selectionHistoryJson?: string | null;
  checkpointsJson?: string | null;
}

/** What `updateTranscriptUsageLedger` writes (the roll-up of the transcript's AI usage rows). */
export interface UsageLedger {
  usageEvents: string;
  totalAiCostUsd: number | null;
  totalInputTokens: number | null;
  totalOutputTokens: number | null;
  lastAiUsageAt: string | null;
  totalAsrCostUsd?: number | null;
  totalLlmCostUsd?: number | null;
  costByStageJson?: string | null;
}

/** The cloud account as the service reports it; the page reads only these fields. */
export interface KavriAccountStatus {
  memberCount?: number;
  org?: { name?: string } | null;
  isPlatformSuperAdmin?: boolean;
  [key: string]: unknown;
}

export interface KavriLinkResponse {
  code: string;
  pollUrl: string;
  expiresAt: string;
}

export interface KavriPollResponse {
  status: string;
  apiKey?: string | null;
}

/** The service's reply to a batch push, as read by the page (any field may be missing or odd). */
export interface KavriPushResult {
  accepted?: unknown;
  errors?: unknown;
  billing?: unknown;
  skipped?: boolean;
  reason?: unknown;
  status?: number;
  [key: string]: unknown;
}

export interface KavriSyncDiagnostics {
  connected: boolean;
  apiKeyLength: number;
  baseUrl: string;
  initialSyncMarker: string | null;
  localTranscriptCount: number;
  transcriptsWithUsageEvents: number;
  usageEventRows: number;
  usageEventRowsWithCost: number;
  replicateUsageRows: number;
  replicateUsageRowsWithCost: number;
  latestUsageEventAt: string | null;
}
