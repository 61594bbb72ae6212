// Steps and built-in recipes that are still being built. They are exported
// under their final names so the package's public surface is complete; using
// one fails loudly instead of running a half-made pipeline.

import type { PipelineStep, RecipeDefinition } from "./engine/types.ts";

export type PendingStepClass = new (...args: unknown[]) => PipelineStep;

function pendingStep(name: string): PendingStepClass {
  const cls = class {
    constructor() {
      throw new Error(`${name} is not available in this build`);
    }
  };
  Object.defineProperty(cls, "name", { value: name });
  Object.defineProperty(cls, "pending", { value: true });
  return cls as unknown as PendingStepClass;
}

// A recipe without steps: registering it fails with the engine's own message.
function pendingRecipe(id: string): RecipeDefinition {
  return Object.freeze({
    id,
    name: `${id} (not available in this build)`,
    description: "",
    inputType: "AudioLocationArray",
    outputType: "WordJsonArray",
    costEstimate: 0,
    executionTimeout: 0,
    steps: [],
  }) as RecipeDefinition;
}

export const AudioActivityScannerStep = pendingStep("AudioActivityScannerStep");
export const AudioToMp3Step = pendingStep("AudioToMp3Step");
export const ChannelBasedSpeakerAssignmentStep = pendingStep("ChannelBasedSpeakerAssignmentStep");
export const ChannelVolumeAnalysisStep = pendingStep("ChannelVolumeAnalysisStep");
export const ChunkManifestToChannelSplitAdapter = pendingStep("ChunkManifestToChannelSplitAdapter");
export const MultiTrmChannelChunkerStep = pendingStep("MultiTrmChannelChunkerStep");
export const SaveTranscriptStep = pendingStep("SaveTranscriptStep");
export const SpeakerSummaryStep = pendingStep("SpeakerSummaryStep");
export const SpellingLocationCheckStep = pendingStep("SpellingLocationCheckStep");
export const TrmFourChannelSplitStep = pendingStep("TrmFourChannelSplitStep");
export const WhisperXTranscriptionChunkedStep = pendingStep("WhisperXTranscriptionChunkedStep");
export const WhisperXTranscriptionStep = pendingStep("WhisperXTranscriptionStep");

export const defaultTranscriptionRecipe = pendingRecipe("default-transcription");
export const fullContextTranscriptionRecipe = pendingRecipe("full-context-transcription");
export const standardTranscriptionRecipe = pendingRecipe("standard-transcription");
