// Running recipes and bringing audio in: the recipe runner with its metadata sink and usage
// persistence, the import flows (subtitles, adjacent data file), ad-hoc steps and range
// re-transcription, subtitle and text exports, file information and recipe choices, the
// pipeline progress model and the built-in sample transcript.

export {
  IGNORED_FILES_HINT_SUFFIX,
  MULTI_TRM_JOIN_HINT,
  PROCESSING_FAILED,
  PROGRESS_DEBOUNCE_MS,
  audioLocationFromPath,
  joinHintFor,
  recipeRunner,
  runRecipeForTranscript,
  waitForPaint,
  type RecipeProvenance,
  type RecipeRunLog,
  type RecipeRunRequest,
  type RecipeRunResult,
  type RecipeRunnerOptions,
} from "@/services/runner/recipeRunner";
export { DESKTOP_METADATA_SINK_ID, desktopMetadataSink, milestoneEvent, type MilestoneName } from "@/services/runner/metadataSink";
export { appendUsageEventsToLedger, persistTranscriptUsageFromRecipe } from "@/services/runner/usagePersistence";
export { INTERRUPTED_RUN_MESSAGE, isRunActive, recoverInterruptedRuns } from "@/services/runner/interruptedRuns";
export { resolveRecipeRequest, type RecipeChoiceDeps } from "@/services/runner/recipeChoice";
export type { RunnerApi } from "@/services/runner/types";

export { NO_DATA_FILE_MESSAGE, importWithSubtitles, openWithAdjacentData, subtitleFormatOf, subtitleWords } from "@/services/imports/importFlows";
export { adhocStepsStorageKey, appendAdhocStep, loadAdhocSteps, type AdhocStepEntry, type AdhocStepFields } from "@/services/imports/adhocSteps";
export { retranscribeRange, transcribeWavFile } from "@/services/imports/retranscribe";

export * from "@/domain/subtitles/subtitles";
export * from "@/domain/audioFiles/fileInfo";
export * from "@/domain/pipelineProgress/pipelineProgress";
export * from "@/domain/browserSample/browserSample";

export { AudioFormatBadge, type AudioFormatBadgeProps } from "./AudioFormatBadge";
export { InterruptedRunsRecovery } from "./InterruptedRunsRecovery";
