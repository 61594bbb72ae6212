import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RecipeEngine } from "../engine/RecipeEngine.ts";
import { QEB_EMIT_METADATA_KEY, type MetadataEvent } from "../engine/types.ts";
import { setPipelineInvoke } from "../invoke.ts";
import { createStepInput } from "../shapes/envelopes.ts";
import type { AudioLocation, WordJson } from "../shapes/types.ts";
import { installFakeBackend, type FakeBackend } from "../testing/fakeBackend.ts";
import { installFakeInvoke } from "../testing/fakeInvoke.ts";
import { setUsageTraceSink } from "../usage/trace.ts";
import {
  AudioActivityScannerStep,
  SaveTranscriptStep,
  SpeakerSummaryStep,
  SpellingLocationCheckStep,
} from "../steps/transcript.ts";
import type { ChunkProgressEntry } from "../steps/whisperx.ts";
import { defaultTranscriptionRecipe, fullContextTranscriptionRecipe, standardTranscriptionRecipe } from "./index.ts";

const loc = (filePath: string): AudioLocation => ({ filePath, fileName: filePath.split("/").pop()!, fileSize: 1, format: "mp3" });
const w = (word: string, start: number, end: number, speaker?: string): WordJson => ({ word, start, end, speaker });

afterEach(() => {
  vi.useRealTimers();
  setPipelineInvoke(null);
});

describe("built-in recipes", () => {
  it("register on a fresh engine with the written identities and step order", () => {
    const engine = new RecipeEngine();
    for (const r of [standardTranscriptionRecipe, defaultTranscriptionRecipe, fullContextTranscriptionRecipe]) {
      engine.registerRecipe(r);
      expect(r).toMatchObject({ inputType: "AudioLocationArray", outputType: "WordJsonArray" });
      expect(r.maxConcurrency).toBeUndefined();
    }
    expect(standardTranscriptionRecipe.steps.map((s) => s.id)).toEqual([
      "multi-trm-channel-chunker",
      "chunk-manifest-to-channel-split-adapter",
      "channel-volume-analysis",
      "channel-split-to-audio-location-adapter",
      "audio-activity-scanner",
      "activity-to-audio-location-adapter",
      "whisperx-transcription-chunked",
      "speaker-summary",
      "channel-based-speaker-assignment",
      "save-transcript",
    ]);
    expect(defaultTranscriptionRecipe.steps).toBe(standardTranscriptionRecipe.steps);
    expect(fullContextTranscriptionRecipe.description).toContain("4\u2011channel");
    expect(fullContextTranscriptionRecipe.steps.map((s) => s.id)).not.toContain("channel-based-speaker-assignment");
    expect(Object.isFrozen(standardTranscriptionRecipe)).toBe(true);
  });
});

describe("recipes end to end against the fake back end", () => {
  let be: FakeBackend;
  beforeEach(() => {
    vi.useFakeTimers();
    setUsageTraceSink(null);
    be = installFakeBackend({ "/in/hearing.mp3": { duration: 2000, channels: 1 } });
  });

  async function runRecipe(recipeId: string) {
    const engine = new RecipeEngine();
    for (const r of [standardTranscriptionRecipe, defaultTranscriptionRecipe, fullContextTranscriptionRecipe]) engine.registerRecipe(r);
    const events: MetadataEvent[] = [];
    engine.registerMetadataSink({ id: "record", handle: (e) => void events.push(e) });
    const p = engine.executeRecipe(recipeId, [loc("/in/hearing.mp3")], {
      executionId: "t1",
      fetchReplicatePredictionForCost: async (id) => (await be.fake.invoke("get_replicate_prediction", { predictionId: id })) as never,
    });
    let done = false;
    p.finally(() => (done = true)).catch(() => {});
    while (!done) await vi.advanceTimersByTimeAsync(1000);
    return { result: await p, events };
  }

  it("standard: ten steps, channel speakers saved, all chunks completed, usage dispatched", async () => {
    const { result, events } = await runRecipe("standard-transcription");
    expect(result.error).toBeUndefined();
    expect(result.success).toBe(true);
    expect(result.stepResults.map((r) => [r.stepId, r.success])).toEqual(
      standardTranscriptionRecipe.steps.map((s) => [s.id, true]),
    );
    const saved = events.filter((e) => e.kind === "transcript.words").at(-1)!.value as WordJson[];
    expect(saved.length).toBeGreaterThan(0);
    expect(saved.every((x) => /^CHANNEL_\d$/.test(String(x.speaker)))).toBe(true);
    const progress = events.filter((e) => e.kind === "transcript.chunkProgress").at(-1)!.value as ChunkProgressEntry[];
    expect(progress.map((e) => e.status)).toEqual(["COMPLETED", "COMPLETED", "COMPLETED"]);
    // The activity scanner probed the first mix chunk.
    expect(be.fake.callsOf("ffprobe_audio").map((a) => a.filePath)).toContain("/chunks/all_mix_000.mp3");
    expect(events.filter((e) => e.kind === "usage.aiEvent")).toHaveLength(6);
    expect(events.some((e) => e.kind === "timing.milestone")).toBe(true);
    expect(be.savedChunks.get("t1")).toHaveLength(15);
    expect(be.deleted).toEqual([]);
  });

  it("full context: the service's own speaker labels are kept", async () => {
    be.serviceSpeaker = "SPEAKER_03";
    const { result, events } = await runRecipe("full-context-transcription");
    expect(result.success).toBe(true);
    expect(result.stepResults).toHaveLength(8);
    const saved = events.filter((e) => e.kind === "transcript.words").at(-1)!.value as WordJson[];
    expect(new Set(saved.map((x) => x.speaker))).toEqual(new Set(["SPEAKER_03"]));
  });

  it("fails the run with the service's text when every prediction is refused; nothing is saved", async () => {
    be.createFailure = () => "Replicate API error: 401 Unauthorized - {\"detail\":\"Invalid token.\"}";
    const { result, events } = await runRecipe("standard-transcription");
    expect(result.success).toBe(false);
    expect(result.error).toContain("Replicate API error: 401 Unauthorized");
    expect(events.some((e) => e.kind === "transcript.words")).toBe(false);
    expect(be.fake.callsOf("update_transcript_status")).toHaveLength(0);
    // The chunks stay stored for a retry.
    expect(be.savedChunks.get("t1")).toHaveLength(15);
  });
});

describe("SaveTranscriptStep", () => {
  const words = [w("may", 0, 1, "CHANNEL_1"), w("it", 1, 2, "CHANNEL_2"), w("please", 2, 3, "CHANNEL_1")];

  it("emits the words and the completion milestone under the engine", async () => {
    const events: MetadataEvent[] = [];
    const out = await new SaveTranscriptStep().run(
      createStepInput(words, { executionId: "t1", metadata: { [QEB_EMIT_METADATA_KEY]: (e: MetadataEvent) => events.push(e) } }),
    );
    expect(events.map((e) => e.kind)).toEqual(["transcript.words", "timing.milestone"]);
    expect(events[1].value).toMatchObject({ name: "transcription.completed", deltaFromCreatedMs: 0 });
    expect(out.metadata).toEqual({ wordCount: 3, speakerCount: 2 });
    expect(out.processingLog).toMatchObject({ inputWordCount: 3, outputSpeakerCount: 2, wordLevelModified: false });
  });

  it("writes through the store commands in order without an emit function", async () => {
    const fake = installFakeInvoke();
    for (const c of ["update_transcript_data", "update_transcript_match_percent", "update_transcript_status", "update_transcript_word_counts"]) {
      fake.on(c, () => null);
    }
    await new SaveTranscriptStep().run(createStepInput(words, { executionId: "t1" }));
    expect(fake.calls.filter((c) => c.command.startsWith("update_")).map((c) => [c.command, c.args])).toEqual([
      ["update_transcript_data", { id: "t1", fullText: "may it please", renderedText: "may it please", rawJson: JSON.stringify(words) }],
      ["update_transcript_match_percent", { id: "t1", matchPercent: "3" }],
      ["update_transcript_status", { id: "t1", status: "COMPLETED" }],
      ["update_transcript_word_counts", { id: "t1", initial: 3, finalCount: 3 }],
    ]);
  });

  it("needs an execution id", async () => {
    const out = await new SaveTranscriptStep().run(createStepInput(words));
    expect(out).toMatchObject({ success: false, error: "Error: executionId required", data: words });
  });
});

describe("SpeakerSummaryStep", () => {
  it("counts runs, words and speaking time per speaker", async () => {
    const words = [w("a", 0, 1, "A"), w("b", 1, 2, "A"), w("c", 2, 4, "B"), w("d", 4, 5, "A"), w("e", 5, 6)];
    const out = await new SpeakerSummaryStep().run(createStepInput(words));
    const summary = out.metadata!.speakerSummary as any;
    expect(summary.perSpeakerStats).toEqual({
      A: { segmentCount: 2, wordCount: 3, speakingSeconds: 3 },
      B: { segmentCount: 1, wordCount: 1, speakingSeconds: 2 },
      UNKNOWN: { segmentCount: 1, wordCount: 1, speakingSeconds: 1 },
    });
    expect(summary.humanReadableTranscript).toMatchObject({ speakerList: ["A", "B"], totalDuration: 6, totalWords: 5 });
    expect(out.data).toBe(words);
    const empty = await new SpeakerSummaryStep().run(createStepInput(undefined as never));
    expect((empty.metadata!.speakerSummary as any).humanReadableTranscript.totalDuration).toBe(0);
  });
});

describe("SpellingLocationCheckStep", () => {
  const words = Array.from({ length: 250 }, (_, i) => w(`w${i}`, i, i + 1));
  it.each([
    ["flsMetadata", { flsMetadata: { magistrate: "X", case_number: "12/345" } }, { judge: "X", caseNumber: "12/345" }],
    ["caseMetadata", { caseMetadata: { judge: "Y", caseNumber: "9" } }, { judge: "Y", caseNumber: "9" }],
    ["nothing", {}, undefined],
  ])("builds the request from %s", async (_label, metadata, expected) => {
    const out = await new SpellingLocationCheckStep().run(createStepInput(words, { metadata }));
    const check = out.metadata!.spellingLocationCheck as any;
    expect(check.request.transcriptExcerpt.split(" ")).toHaveLength(200);
    expect(check.request.focus).toBe("all");
    if (expected) expect(check.request.caseMetadata).toMatchObject(expected);
    else expect(check.request).not.toHaveProperty("caseMetadata");
    expect(check).toMatchObject({ suggestions: [], appliedCount: 0 });
  });
});

describe("AudioActivityScannerStep", () => {
  it("reports the probed duration, capping the scan at 600 s, and fails with the probe's text", async () => {
    installFakeInvoke({ ffprobe_audio: () => ({ format: { duration: "3600.0" } }) });
    const out = await new AudioActivityScannerStep().run(createStepInput(loc("/c/mix_000.mp3")));
    expect(out.metadata).toMatchObject({ duration: 3600, scanDuration: 600, inputFile: "mix_000.mp3" });
    expect(out.data).toMatchObject({ firstSpeechStart: 0, activityIntervals: [], silencePeriods: [] });

    installFakeInvoke({
      ffprobe_audio: () => {
        throw "ffprobe failed: /c/empty.mp3";
      },
    });
    const failed = await new AudioActivityScannerStep().run(createStepInput(loc("/c/empty.mp3")));
    expect(failed).toMatchObject({ success: false, error: "ffprobe failed: /c/empty.mp3" });
  });
});
