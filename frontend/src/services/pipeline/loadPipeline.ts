/** The names the pipeline package makes public (what `loadPipeline` resolves to). */
export const PIPELINE_PUBLIC_NAMES = [
  "ActivityIntervalSchema", "AudioActivityScannerStep", "AudioBlobSchema", "AudioLocationSchema",
  "AudioToMp3Step", "ChannelBasedSpeakerAssignmentStep", "ChannelPeaksSidecarSchema",
  "ChannelVolumeAnalysisStep", "ChunkManifestToChannelSplitAdapter", "DualTrackDataSchema",
  "EntityCorrectionSchema", "GrammarCorrectionRequestSchema", "GrammarCorrectionResponseSchema",
  "GrammarCorrectionSchema", "GrammarSegmentSchema", "HumanReadableTranscriptSchema",
  "MultiTrmChannelChunkerStep", "REPLICATE_L40S_USD_PER_SEC", "RMS_NORM_EPS", "RecipeEngine",
  "SaveTranscriptStep", "SilencePeriodSchema", "SpeakerCorrectionRequestSchema",
  "SpeakerCorrectionResponseSchema", "SpeakerCorrectionSchema", "SpeakerSegmentSchema",
  "SpeakerSummaryStep", "SpellingLocationCheckStep", "SpellingSuggestionSchema",
  "TrmFourChannelSplitStep", "TrmToMp3ConfigSchema", "QEB_EMIT_METADATA_KEY", "QebStepResultSchema",
  "WaveformPeaksSidecarSchema", "WhisperXOutputSchema", "WhisperXResponseSchema", "WhisperXSegmentSchema",
  "WhisperXTranscriptionChunkedStep", "WhisperXTranscriptionStep", "WhisperXWordArraySchema",
  "WhisperXWordSchema", "WordJsonArraySchema", "WordJsonRuntime", "WordJsonSchema", "argmaxWithGap",
  "asrIdempotencyKey", "collectAiUsageFromStepResults", "createStepInput", "createStepOutput",
  "defaultTranscriptionRecipe", "enrichReplicateAiUsageCostsInMetadata",
  "enrichStepResultsWithReplicateCosts", "fullContextTranscriptionRecipe", "getPredictionIdFromUsageRow",
  "groupWordsBySpeaker", "inferAudioFormatFromPath", "llmIdempotencyKey", "mergeUsageEvents",
  "normalizeRelativeRms", "parseAiUsageEventRecord", "renderTranscriptForLLM", "replicateCostFromPrediction",
  "replicatePredictTimeSeconds", "replicateUsageCostUsd", "rollUpUsageFromEvents", "setUsageTraceSink",
  "shouldDispatchUsageAiEvent", "standardTranscriptionRecipe", "summarizeReplicateUsage", "usageTraceLog",
] as const;

/** Loads the pipeline package's public names lazily (a separate small chunk of the build). */
export const loadPipeline = () => import("./publicNames");
