import { deferred, failedOutput, fakeStep } from "@qeb/pipeline/testing";
import { describe, expect, it, vi } from "vitest";
import { fakeRunnerBackend } from "@/test/fakeRunnerBackend";
import { ACTIVE_RUNS_SETTING, INTERRUPTED_RUN_MESSAGE, recoverInterruptedRuns } from "./interruptedRuns";
import { audioLocationFromPath, runRecipeForTranscript } from "./recipeRunner";

describe("runs cut off by a reload", () => {
  it("the transcripts an earlier page left running are marked failed, and only they", async () => {
    const backend = fakeRunnerBackend();
    for (const [id, status] of [["t1", "speaker-summary"], ["t2", "COMPLETED"], ["t3", "AUDIO_ONLY"]] as const) {
      backend.rows.set(id, { id, status, timing: [] });
    }
    backend.rows.set("t4", { id: "t4", status: "whisperx-transcription", timing: [] });
    backend.settings.set(ACTIVE_RUNS_SETTING, JSON.stringify(["t1", "t2", "t3", "gone"]));
    expect(await recoverInterruptedRuns(backend.api)).toEqual(["t1", "t3"]);
    expect(backend.row("t1")).toMatchObject({ status: "ERROR", errorMessage: INTERRUPTED_RUN_MESSAGE });
    expect(backend.row("t2").status).toBe("COMPLETED");
    // A transcript this page never ran is none of its business.
    expect(backend.row("t4").status).toBe("whisperx-transcription");
    expect(backend.settings.get(ACTIVE_RUNS_SETTING)).toBe("[]");
  });

  it("a run is noted while it goes on and taken out when it ends, whatever the outcome", async () => {
    const backend = fakeRunnerBackend();
    const gate = deferred();
    const steps = [fakeStep("wait", { gate: () => gate.promise }), fakeStep("fail", { work: () => failedOutput("boom") })];
    const recipe = { id: "r", name: "R", description: "", inputType: "X", outputType: "X", costEstimate: 0, executionTimeout: 0, steps };
    const quiet = vi.spyOn(console, "log").mockImplementation(() => {});
    const run = runRecipeForTranscript(backend.api, { input: [audioLocationFromPath("/a.mp3")], customRecipe: recipe });
    await vi.waitFor(() => expect(backend.settings.get(ACTIVE_RUNS_SETTING)).toBe('["t1"]'), { timeout: 5000 });
    // The page's own run in progress is left alone.
    expect(await recoverInterruptedRuns(backend.api)).toEqual([]);
    gate.resolve();
    await run;
    expect(backend.settings.get(ACTIVE_RUNS_SETTING)).toBe("[]");
    quiet.mockRestore();
  });
});
