// The three built-in recipes. They are constants made once when the package
// loads; their step objects keep no state between runs, so the standard and
// default recipes share them.

import type { PipelineStep, RecipeDefinition } from "../engine/types.ts";
import {
  ActivityToAudioLocationAdapter,
  ActivityToAudioLocationFullAdapter,
  ChannelSplitToAudioLocationAdapter,
  ChannelSplitToAudioLocationFullAdapter,
  ChunkManifestToChannelSplitAdapter,
  MultiTrmChannelChunkerStep,
} from "../steps/audio.ts";
import { ChannelBasedSpeakerAssignmentStep, ChannelVolumeAnalysisStep } from "../steps/channel.ts";
import { AudioActivityScannerStep, SaveTranscriptStep, SpeakerSummaryStep } from "../steps/transcript.ts";
import { WhisperXTranscriptionChunkedStep } from "../steps/whisperx.ts";

const CHUNKED_OPTIONS = { segmentSeconds: 900, concurrency: 2, prioritizeFirst20Min: true };

const standardSteps: readonly PipelineStep[] = Object.freeze([
  new MultiTrmChannelChunkerStep(),
  new ChunkManifestToChannelSplitAdapter(),
  new ChannelVolumeAnalysisStep(),
  new ChannelSplitToAudioLocationAdapter(),
  new AudioActivityScannerStep(),
  new ActivityToAudioLocationAdapter(),
  new WhisperXTranscriptionChunkedStep({ ...CHUNKED_OPTIONS, dependsOn: ["activity-to-audio-location-adapter"] }),
  new SpeakerSummaryStep(),
  new ChannelBasedSpeakerAssignmentStep(),
  new SaveTranscriptStep(),
]);

const fullContextSteps: readonly PipelineStep[] = Object.freeze([
  new MultiTrmChannelChunkerStep(),
  new ChunkManifestToChannelSplitAdapter(),
  new ChannelSplitToAudioLocationFullAdapter(),
  new AudioActivityScannerStep(),
  new ActivityToAudioLocationFullAdapter(),
  new WhisperXTranscriptionChunkedStep({ ...CHUNKED_OPTIONS, dependsOn: ["activity-to-audio-location-full"] }),
  new SpeakerSummaryStep(),
  new SaveTranscriptStep(),
]);

function recipe(def: Omit<RecipeDefinition, "inputType" | "outputType" | "steps">, steps: readonly PipelineStep[]): RecipeDefinition {
  return Object.freeze({
    ...def,
    inputType: "AudioLocationArray",
    outputType: "WordJsonArray",
    steps: steps as PipelineStep[],
  });
}

export const standardTranscriptionRecipe: RecipeDefinition = recipe(
  {
    id: "standard-transcription",
    name: "Standard Transcription Pipeline",
    description: "Full pipeline with channel splitting and activity scanning",
    costEstimate: 0.015,
    executionTimeout: 1_800_000,
  },
  standardSteps,
);

export const defaultTranscriptionRecipe: RecipeDefinition = recipe(
  {
    id: "default-transcription",
    name: "Default Full-Feature Transcription Pipeline",
    description:
      "Default full-feature transcription pipeline with channel analysis, activity scan, speaker summary, and save",
    costEstimate: 0.015,
    executionTimeout: 1_800_000,
  },
  standardSteps,
);

export const fullContextTranscriptionRecipe: RecipeDefinition = recipe(
  {
    id: "full-context-transcription",
    name: "Full Context Transcription Pipeline",
    description: "4\u2011channel split, activity scan, chunked WhisperX, and speaker summaries for the full picture",
    costEstimate: 0.02,
    executionTimeout: 2_700_000,
  },
  fullContextSteps,
);
