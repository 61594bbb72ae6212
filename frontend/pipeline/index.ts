// Public surface of the pipeline package. Loading it installs the desktop
// usage-trace sink once, however many times the package is loaded.

import { desktopUsageTraceSink } from "./usage/trace.ts";

desktopUsageTraceSink();

export {
  ActivityIntervalSchema,
  AudioBlobSchema,
  AudioLocationSchema,
  ChannelPeaksSidecarSchema,
  DualTrackDataSchema,
  EntityCorrectionSchema,
  GrammarCorrectionRequestSchema,
  GrammarCorrectionResponseSchema,
  GrammarCorrectionSchema,
  GrammarSegmentSchema,
  HumanReadableTranscriptSchema,
  QebStepResultSchema,
  SilencePeriodSchema,
  SpeakerCorrectionRequestSchema,
  SpeakerCorrectionResponseSchema,
  SpeakerCorrectionSchema,
  SpeakerSegmentSchema,
  SpellingSuggestionSchema,
  TrmToMp3ConfigSchema,
  WaveformPeaksSidecarSchema,
  WhisperXOutputSchema,
  WhisperXResponseSchema,
  WhisperXSegmentSchema,
  WhisperXWordArraySchema,
  WhisperXWordSchema,
  WordJsonArraySchema,
  WordJsonRuntime,
  WordJsonSchema,
} from "./shapes/schemas.ts";
export { createStepInput, createStepOutput } from "./shapes/envelopes.ts";
export { groupWordsBySpeaker, inferAudioFormatFromPath, renderTranscriptForLLM } from "./shapes/words.ts";

export { setUsageTraceSink, usageTraceLog } from "./usage/trace.ts";
export {
  REPLICATE_L40S_USD_PER_SEC,
  enrichReplicateAiUsageCostsInMetadata,
  enrichStepResultsWithReplicateCosts,
  getPredictionIdFromUsageRow,
  replicateCostFromPrediction,
  replicatePredictTimeSeconds,
  replicateUsageCostUsd,
  shouldDispatchUsageAiEvent,
  summarizeReplicateUsage,
} from "./usage/cost.ts";
export {
  asrIdempotencyKey,
  collectAiUsageFromStepResults,
  llmIdempotencyKey,
  mergeUsageEvents,
  parseAiUsageEventRecord,
  rollUpUsageFromEvents,
} from "./usage/events.ts";

export { RecipeEngine } from "./engine/RecipeEngine.ts";
export { QEB_EMIT_METADATA_KEY } from "./engine/types.ts";

export { RMS_NORM_EPS, argmaxWithGap, normalizeRelativeRms } from "./channel/levels.ts";

export {
  AudioToMp3Step,
  ChunkManifestToChannelSplitAdapter,
  MultiTrmChannelChunkerStep,
  TrmFourChannelSplitStep,
} from "./steps/audio.ts";
export { WhisperXTranscriptionChunkedStep, WhisperXTranscriptionStep } from "./steps/whisperx.ts";
export { ChannelBasedSpeakerAssignmentStep, ChannelVolumeAnalysisStep } from "./steps/channel.ts";
export {
  AudioActivityScannerStep,
  SaveTranscriptStep,
  SpeakerSummaryStep,
  SpellingLocationCheckStep,
} from "./steps/transcript.ts";
export {
  defaultTranscriptionRecipe,
  fullContextTranscriptionRecipe,
  standardTranscriptionRecipe,
} from "./recipes/index.ts";

// Types only (erased at run time, so the runtime surface stays the names above).
export type * from "./shapes/types.ts";
export type * from "./engine/types.ts";
export type { AiUsageEvent, AiUsageKind, UsageRollup, UsageStage } from "./usage/events.ts";
export type { FetchPredictionForCost, PredictionCostAnswer, EnrichOptions } from "./usage/cost.ts";
export type { UsageTraceIds, UsageTraceSink, UsageTracePhase } from "./usage/trace.ts";
export type { AudioChunkInsert } from "./steps/audio.ts";
