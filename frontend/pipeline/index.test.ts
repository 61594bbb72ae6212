import { describe, expect, it, vi } from "vitest";
import { setPipelineInvoke } from "./invoke.ts";
import { installFakeInvoke } from "./testing/fakeInvoke.ts";

// The public surface of the package, as the page's re-export module lists it.
const PUBLIC_NAMES = [
  "ActivityIntervalSchema", "AudioActivityScannerStep", "AudioBlobSchema", "AudioLocationSchema", "AudioToMp3Step",
  "ChannelBasedSpeakerAssignmentStep", "ChannelPeaksSidecarSchema", "ChannelVolumeAnalysisStep",
  "ChunkManifestToChannelSplitAdapter", "DualTrackDataSchema", "EntityCorrectionSchema",
  "GrammarCorrectionRequestSchema", "GrammarCorrectionResponseSchema", "GrammarCorrectionSchema",
  "GrammarSegmentSchema", "HumanReadableTranscriptSchema", "MultiTrmChannelChunkerStep",
  "REPLICATE_L40S_USD_PER_SEC", "RMS_NORM_EPS", "RecipeEngine", "SaveTranscriptStep", "SilencePeriodSchema",
  "SpeakerCorrectionRequestSchema", "SpeakerCorrectionResponseSchema", "SpeakerCorrectionSchema",
  "SpeakerSegmentSchema", "SpeakerSummaryStep", "SpellingLocationCheckStep", "SpellingSuggestionSchema",
  "TrmFourChannelSplitStep", "TrmToMp3ConfigSchema", "QEB_EMIT_METADATA_KEY", "QebStepResultSchema",
  "WaveformPeaksSidecarSchema", "WhisperXOutputSchema", "WhisperXResponseSchema", "WhisperXSegmentSchema",
  "WhisperXTranscriptionChunkedStep", "WhisperXTranscriptionStep", "WhisperXWordArraySchema",
  "WhisperXWordSchema", "WordJsonArraySchema", "WordJsonRuntime", "WordJsonSchema", "argmaxWithGap",
  "asrIdempotencyKey", "collectAiUsageFromStepResults", "createStepInput", "createStepOutput",
  "defaultTranscriptionRecipe", "enrichReplicateAiUsageCostsInMetadata", "enrichStepResultsWithReplicateCosts",
  "fullContextTranscriptionRecipe", "getPredictionIdFromUsageRow", "groupWordsBySpeaker",
  "inferAudioFormatFromPath", "llmIdempotencyKey", "mergeUsageEvents", "normalizeRelativeRms",
  "parseAiUsageEventRecord", "renderTranscriptForLLM", "replicateCostFromPrediction",
  "replicatePredictTimeSeconds", "replicateUsageCostUsd", "rollUpUsageFromEvents", "setUsageTraceSink",
  "shouldDispatchUsageAiEvent", "standardTranscriptionRecipe", "summarizeReplicateUsage", "usageTraceLog",
];

describe("package surface", () => {
  it("exports exactly the public names, each defined", async () => {
    const mod: Record<string, unknown> = await import("./index.ts");
    expect(new Set(PUBLIC_NAMES).size).toBe(70);
    expect(Object.keys(mod).sort()).toEqual([...PUBLIC_NAMES].sort());
    for (const name of PUBLIC_NAMES) expect(mod[name], name).toBeDefined();
  });

  it("every step class builds and every built-in recipe registers", async () => {
    const mod: Record<string, unknown> = await import("./index.ts");
    const engine = new (mod.RecipeEngine as typeof import("./engine/RecipeEngine.ts").RecipeEngine)();
    for (const name of PUBLIC_NAMES.filter((n) => n.endsWith("Step") || n.endsWith("Adapter"))) {
      const step = new (mod[name] as new () => { id: string; run: unknown })();
      expect(typeof step.run, name).toBe("function");
    }
    for (const name of PUBLIC_NAMES.filter((n) => n.endsWith("Recipe"))) {
      expect(() => engine.registerRecipe(mod[name] as never), name).not.toThrow();
    }
  });

  it("loading the package twice keeps one trace sink", async () => {
    const fake = installFakeInvoke();
    vi.resetModules();
    const first = await import("./index.ts");
    vi.resetModules();
    const second = await import("./index.ts");
    expect(second).not.toBe(first); // really two module instances

    first.usageTraceLog("execute_recipe", "from the first copy");
    second.usageTraceLog("execute_recipe", "from the second copy");
    expect(fake.callsOf("append_usage_trace_log").map((a) => a.line)).toEqual([
      "[qeb:usage] execute_recipe — from the first copy",
      "[qeb:usage] execute_recipe — from the second copy",
    ]);

    // A later load leaves an installed sink alone.
    const custom: string[] = [];
    second.setUsageTraceSink((line) => void custom.push(line));
    vi.resetModules();
    const third = await import("./index.ts");
    first.usageTraceLog("execute_recipe", "after the third load");
    expect(custom).toEqual(["[qeb:usage] execute_recipe — after the third load"]);
    expect(fake.callsOf("append_usage_trace_log")).toHaveLength(2);
    third.setUsageTraceSink(null);
    setPipelineInvoke(null);
  });
});
