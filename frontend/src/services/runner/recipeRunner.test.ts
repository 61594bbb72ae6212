import { createStepOutput, QEB_EMIT_METADATA_KEY, type PipelineStep, type RecipeDefinition, type StepInput } from "@qeb/pipeline";
import { deferred, failedOutput, fakeStep } from "@qeb/pipeline/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DesktopApi } from "@/api/desktopApi";
import { fakeRunnerBackend } from "@/test/fakeRunnerBackend";
import { audioLocationFromPath, joinHintFor, MULTI_TRM_JOIN_HINT, runRecipeForTranscript, type RecipeRunRequest } from "./recipeRunner";

const WORDS = [
  { word: "All", start: 0, end: 0.4 },
  { word: "rise", start: 0.5, end: 0.9 },
];

function recipe(steps: PipelineStep[], id = "custom-test"): RecipeDefinition {
  return { id, name: "Custom test", description: "", inputType: "AudioLocationArray", outputType: "WordJsonArray", costEstimate: 0, executionTimeout: 0, steps };
}

const emitOf = (input: StepInput) => (input.metadata as Record<string, (e: unknown) => void>)[QEB_EMIT_METADATA_KEY]!;
const wordsStep = (id = "transcribe") =>
  fakeStep(id, { work: (input) => createStepOutput(WORDS, { stepId: input.stepId }) });

let backend: ReturnType<typeof fakeRunnerBackend>;
beforeEach(() => {
  backend = fakeRunnerBackend();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const request = (over: Partial<RecipeRunRequest> = {}): RecipeRunRequest => ({
  input: [audioLocationFromPath("/rec/hearing.mp3")],
  customRecipe: recipe([fakeStep("prepare"), wordsStep()]),
  ...over,
});

const provenanceOf = (id: string) =>
  backend.row(id).timing.find((e) => (e as { kind?: string }).kind === "recipe.provenance") as { value: Record<string, unknown> };

describe("a successful run", () => {
  it("creates the transcript, stores words and counts, then marks it completed and queues its peaks", async () => {
    const result = await runRecipeForTranscript(backend.api, request());
    expect(result.success).toBe(true);
    expect(backend.fake.callsOf("process_audio_files")).toHaveLength(1);
    const row = backend.row("t1");
    expect(row).toMatchObject({ status: "COMPLETED", fullText: "All rise", renderedText: "All rise", wordCountInitial: 2, wordCountFinal: 2 });
    expect(JSON.parse(String(row.rawJson))).toEqual(WORDS);
    // The road of one run, as the store sees it (timing of single steps left out).
    const road = backend.fake.calls.flatMap(({ command, args }) => {
      if (command === "append_transcript_timing_event") {
        const e = JSON.parse(String(args?.eventJson)) as { kind: string; value: { name?: string } };
        return e.kind === "timing.step" ? [] : [`${e.kind}${e.value.name ? `:${e.value.name}` : ""}`];
      }
      if (command === "update_transcript_status") return [`status:${String(args?.status)}`];
      return ["get_setting", "save_setting", "append_usage_trace_log"].includes(command) ? [] : [command];
    });
    expect(road).toEqual([
      "process_audio_files",
      "recipe.provenance",
      "status:prepare",
      "status:transcribe",
      "update_transcript_step_results",
      "update_transcript_step_results",
      "update_transcript_data",
      "update_transcript_word_counts",
      "status:COMPLETED",
      "timing.milestone:recipe.completed",
      "enqueue_waveform_peaks_for_transcript",
    ]);
    expect(backend.fake.callsOf("enqueue_waveform_peaks_for_transcript")).toEqual([{ transcriptId: "t1", filePath: null }]);
    expect(request().input[0]!.metadata).toMatchObject({ source: "file-upload", originalExtension: "mp3" });
    expect(result.logs.every((l) => typeof l.timestamp === "string" && !Number.isNaN(Date.parse(l.timestamp)))).toBe(true);
  });

  it("uses the transcript it is given and tags every input with its id", async () => {
    await backend.api.processAudioFiles({ files: ["/a.mp3"], metadata: {}, copySourceAudioToLibrary: false });
    const req = request({ executionId: "t1" });
    await runRecipeForTranscript(backend.api, req);
    expect(backend.fake.callsOf("process_audio_files")).toHaveLength(1);
    expect(req.input[0]!.metadata?.transcriptId).toBe("t1");
    expect(backend.row("t1").status).toBe("COMPLETED");
  });
});

describe("the recipe that runs", () => {
  // The built-in recipes fail at once here (the fake back end lacks their commands), which is
  // enough to see which one ran.
  it.each([
    ["one TRM file asking for full context", ["/r/a.TRM"], "full-context-transcription", false, "standard-transcription", 1],
    ["MP3 asking for full context", ["/r/a.mp3"], "full-context-transcription", false, "full-context-transcription", 0],
    ["MP3 without a choice", ["/r/a.mp3"], undefined, false, "default-transcription", 0],
    ["TRM with a saved custom recipe", ["/r/a.trm"], "custom-test", true, "custom-test", 0],
  ])("%s", async (_label, paths, recipeId, withCustom, executed, trmLines) => {
    const customRecipe = withCustom ? recipe([wordsStep()]) : recipe([]);
    await runRecipeForTranscript(backend.api, { input: paths.map(audioLocationFromPath), recipeId, customRecipe });
    expect(provenanceOf("t1").value.executedRecipeId).toBe(executed);
    expect(provenanceOf("t1").value.customRecipe).toBe(withCustom);
    const lines = vi.mocked(console.info).mock.calls.filter((c) => String(c[0]).startsWith("[qeb:recipe] TRM input with"));
    expect(lines).toHaveLength(trmLines);
  });

  it.each([
    [["/a.trm", "/b.trm"], MULTI_TRM_JOIN_HINT],
    [["/a.trm", "/b.mp3", "/c.mp3"], "2 non-TRM file(s) in the selection were ignored (multi-TRM chunker runs TRM paths only when any .trm is present)."],
    [["/a.mp3", "/b.mp3"], null],
  ])("join hint of %j", (paths, hint) => {
    expect(joinHintFor(paths)).toBe(hint);
  });
});

describe("progress written while the run goes on", () => {
  it.each([
    ["the chunk-manifest adapter", "chunk-manifest-to-channel-split-adapter",
      { mixChunkPaths: ["/c/mix0.mp3"], channelChunkPaths: [["/c/ch0_0.mp3", "/c/ch0_1.mp3"], []], totalDurationSec: 12 },
      { fileUrl: "/c/mix0.mp3", channelFiles: { allMixPath: "/c/mix0.mp3", channelPaths: ["/c/ch0_0.mp3"], totalDurationSec: 12 } }],
    ["a builder recipe's TRM split", "adhoc_trm-4ch-split_0",
      { allMixPath: "/s/mix.mp3", channelPaths: ["/s/0.mp3", "/s/1.mp3"], duration: 30, probe: { format: { duration: "30" } } },
      { fileUrl: "/s/mix.mp3", audioAnalysis: '{"format":{"duration":"30"}}' }],
  ])("%s stores the audio files it made", async (_label, stepId, metadata, expected) => {
    const gate = deferred();
    const split = fakeStep(stepId, { work: (input) => createStepOutput("x", { stepId: input.stepId, metadata }) });
    const hold = fakeStep("hold", { gate: () => gate.promise });
    const run = runRecipeForTranscript(backend.api, request({ customRecipe: recipe([split, hold, wordsStep()]) }), { debounceMs: 0 });
    // The fields are separate writes on the run's chain: wait for the last of them.
    await vi.waitFor(() => {
      const row = backend.row("t1");
      expect(row.fileUrl).toBe(expected.fileUrl);
      if ("channelFiles" in expected) expect(JSON.parse(String(row.channelFiles))).toEqual(expected.channelFiles);
      if ("audioAnalysis" in expected) {
        expect(row.audioAnalysis).toBe(expected.audioAnalysis);
        expect(JSON.parse(String(row.channelFiles))).toMatchObject({ allMixPath: "/s/mix.mp3", channelPaths: ["/s/0.mp3", "/s/1.mp3"], duration: 30 });
      }
    }, { timeout: 5000 });
    if ("audioAnalysis" in expected) await vi.waitFor(() => expect(backend.statuses()).toContain("AUDIO-TO-MP3"), { timeout: 5000 });
    gate.resolve();
    await run;
    expect(backend.row("t1").status).toBe("COMPLETED");
  });

  it("a partial write still in flight when the run ends never lands after COMPLETED", async () => {
    const slow = deferred();
    const original = backend.fake.handlerOf("update_transcript_step_results")!;
    let first = true;
    backend.fake.on("update_transcript_step_results", async (args, call) => {
      if (first) {
        first = false;
        await slow.promise;
      }
      return original(args, call);
    });
    const split = fakeStep("adhoc_trm-4ch-split_0", {
      work: (input) => createStepOutput("x", { stepId: input.stepId, metadata: { allMixPath: "/s/mix.mp3", duration: 30 } }),
    });
    const run = runRecipeForTranscript(backend.api, request({ customRecipe: recipe([split, wordsStep()]) }), { debounceMs: 0 });
    await vi.waitFor(() => expect(backend.fake.callsOf("update_transcript_step_results")).toHaveLength(1), { timeout: 5000 });
    setTimeout(() => slow.resolve(), 20);
    await run;
    expect(backend.row("t1").status).toBe("COMPLETED");
    expect(backend.statuses().at(-1)).toBe("COMPLETED");
    expect(backend.statuses()).toContain("AUDIO-TO-MP3");
  });
});

describe("a run that fails", () => {
  it.each([
    ["a step that reports an error", () => fakeStep("transcribe", { work: () => failedOutput("Replicate token not configured") }), "Replicate token not configured"],
    ["a step that throws", () => fakeStep("transcribe", { work: () => { throw new Error("decoder crashed"); } }), "decoder crashed"],
    ["a native command that rejects", () => fakeStep("transcribe", { work: async () => { await (backend.api as DesktopApi).ffprobeAudio("/x"); return createStepOutput([]); } }), "Command ffprobe_audio not found"],
    ["a last step without words", () => fakeStep("summary", { work: () => createStepOutput({ not: "a list" }) }), "Processing failed"],
  ])("%s ends ERROR with the message and keeps the words saved before", async (_label, makeStep, message) => {
    const early = fakeStep("early", {
      work: (input) => {
        emitOf(input)({ kind: "transcript.words", value: WORDS });
        return createStepOutput("x");
      },
    });
    const result = await runRecipeForTranscript(backend.api, request({ customRecipe: recipe([early, makeStep()]) }));
    expect(result.success).toBe(false);
    const row = backend.row("t1");
    expect(row).toMatchObject({ status: "ERROR", errorMessage: message, fullText: "All rise" });
    expect(JSON.parse(String(row.stepResults)).map((r: { stepId: string }) => r.stepId)).toContain("early");
  });

  it("a failing final word write ends ERROR and rejects", async () => {
    backend.fake.on("update_transcript_data", () => {
      throw "Invalid raw_json: disk full";
    });
    await expect(runRecipeForTranscript(backend.api, request())).rejects.toBe("Invalid raw_json: disk full");
    expect(backend.row("t1")).toMatchObject({ status: "ERROR", errorMessage: "Invalid raw_json: disk full" });
    expect(backend.statuses()).not.toContain("COMPLETED");
  });

  it("a recipe that cannot start records why instead of staying in a running state", async () => {
    const broken = recipe([fakeStep("a", { dependsOn: ["missing"] })]);
    await expect(runRecipeForTranscript(backend.api, request({ customRecipe: broken }))).rejects.toThrow("depends on unknown step 'missing'");
    expect(backend.row("t1")).toMatchObject({ status: "ERROR", errorMessage: "Recipe 'custom-test': step 'a' depends on unknown step 'missing'" });
  });

  it("when even the error cannot be stored, the status still says ERROR", async () => {
    backend.fake.on("update_transcript_error", () => {
      throw "database is locked";
    });
    await runRecipeForTranscript(backend.api, request({ customRecipe: recipe([fakeStep("x", { work: () => failedOutput("bad") })]) }));
    expect(backend.row("t1").status).toBe("ERROR");
  });
});

describe("audioLocationFromPath", () => {
  it.each([
    ["C:\\cases\\Case.TRM", "Case.TRM", "trm", "trm"],
    ["/notes/readme.txt", "readme.txt", "mp3", "txt"],
    ["/a/b.wav", "b.wav", "wav", "wav"],
    ["noslash", "", "mp3", ""],
  ])("%s", (path, fileName, format, originalExtension) => {
    expect(audioLocationFromPath(path)).toMatchObject({ filePath: path, fileName, fileSize: 0, format, metadata: { source: "file-upload", originalExtension } });
  });
});
