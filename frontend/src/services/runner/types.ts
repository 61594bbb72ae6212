import type { DesktopApi } from "@/api/desktopApi";

/** The native wrappers the runner, the metadata sink and the import flows use. Tests hand in
 *  `createDesktopApi` over a fake bridge; the page hands in its own. */
export type RunnerApi = Pick<
  DesktopApi,
  | "processAudioFiles"
  | "getTranscript"
  | "getAllTranscripts"
  | "deleteTranscript"
  | "updateTranscriptStatus"
  | "updateTranscriptError"
  | "updateTranscriptData"
  | "updateTranscriptWordCounts"
  | "updateTranscriptMatchPercent"
  | "updateTranscriptStepResults"
  | "updateTranscriptFileUrl"
  | "updateTranscriptChannelFiles"
  | "updateTranscriptAudioAnalysis"
  | "updateTranscriptChannelConfig"
  | "updateTranscriptActivityAnalysis"
  | "updateTranscriptParagraphs"
  | "updateTranscriptReviewMetadata"
  | "updateTranscriptChunkProgress"
  | "updateTranscriptOvertalkRegions"
  | "updateTranscriptChannelPeaks"
  | "saveWaveformPeaks"
  | "saveAudioChunks"
  | "enqueueWaveformPeaksForTranscript"
  | "appendTranscriptTimingEvent"
  | "appendTranscriptTimingEventStrict"
  | "getReplicatePrediction"
  | "getSavedRecipe"
  | "readTextFile"
  | "readQebDataFile"
  | "getFileSize"
  | "extractAudioSegment"
>;
