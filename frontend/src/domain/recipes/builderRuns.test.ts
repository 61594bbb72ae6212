// Compiled builder recipes run on the pipeline engine against the pipeline's in-memory back end:
// the adapters hand on what the next step needs, and a first row without parents gets the files.
import { RecipeEngine, setUsageTraceSink, type AudioLocation, type MetadataEvent, type WordJson } from "@qeb/pipeline";
import { setPipelineInvoke } from "@qeb/pipeline/invoke";
import { installFakeBackend, type FakeBackend } from "@qeb/pipeline/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUILDER_TEMPLATES, compileAdhocRecipe, type BuilderRow } from "./builderCatalog";

const loc = (filePath: string, format: AudioLocation["format"]): AudioLocation => ({ filePath, fileName: filePath.split("/").pop()!, fileSize: 1, format });
const template = (id: string) => BUILDER_TEMPLATES.find((t) => t.id === id)!.rows;

describe("compiled builder recipes on the engine", () => {
  let be: FakeBackend;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    setUsageTraceSink(null);
    be = installFakeBackend({
      "/in/hearing.mp3": { duration: 120, channels: 1 },
      "/in/court.trm": { duration: 120, channels: 4, level: () => 0.2 },
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    setPipelineInvoke(null);
  });

  async function run(rows: readonly BuilderRow[], input: AudioLocation[]) {
    const recipe = compileAdhocRecipe(rows);
    const engine = new RecipeEngine();
    engine.registerRecipe(recipe);
    const events: MetadataEvent[] = [];
    engine.registerMetadataSink({ id: "record", handle: (e) => void events.push(e) });
    const p = engine.executeRecipe(recipe.id, input, { executionId: "t1" });
    let done = false;
    p.finally(() => (done = true)).catch(() => {});
    while (!done) await vi.advanceTimersByTimeAsync(1000);
    const result = await p;
    const saved = events.filter((e) => e.kind === "transcript.words").at(-1)?.value as WordJson[] | undefined;
    return { result, saved };
  }

  it.each<[string, readonly BuilderRow[], AudioLocation]>([
    ["simple on an MP3", template("simple"), loc("/in/hearing.mp3", "mp3")],
    ["the combined mix of a TRM", template("trm-combined-mix"), loc("/in/court.trm", "trm")],
    ["volume and channel speakers of a TRM", template("trm-volume-speakers"), loc("/in/court.trm", "trm")],
  ])("%s ends with saved words", async (_name, rows, file) => {
    const { result, saved } = await run(rows, [file]);
    expect(result.error).toBeUndefined();
    expect(result.success).toBe(true);
    expect(result.stepResults.every((r) => r.success)).toBe(true);
    expect(saved!.length).toBeGreaterThan(0);
    expect(result.data).toEqual(saved);
  });

  it("two channels transcribed side by side merge into one list in time order", async () => {
    const rows: BuilderRow[] = [
      { paletteKey: "array-to-first", dependsOnIndices: [] },
      { paletteKey: "trm-4ch-split", dependsOnIndices: [0] },
      { paletteKey: "channel-split-to-channel-0", dependsOnIndices: [1] },
      { paletteKey: "channel-split-to-channel-3", dependsOnIndices: [1] },
      { paletteKey: "whisperx-transcription", dependsOnIndices: [2] },
      { paletteKey: "whisperx-transcription", dependsOnIndices: [3] },
      { paletteKey: "merge-word-json-arrays", dependsOnIndices: [4, 5] },
      { paletteKey: "save-transcript", dependsOnIndices: [6] },
    ];
    const { result, saved } = await run(rows, [loc("/in/court.trm", "trm")]);
    expect(result.success).toBe(true);
    const uploads = be.fake.callsOf("copy_file_to_uploads").map((a) => String(a.sourcePath));
    expect(uploads.sort()).toEqual(["/split/court/ch1.mp3", "/split/court/ch4.mp3"]);
    const merge = result.stepResults.find((r) => r.stepId === "adhoc_merge-word-json-arrays_6")!;
    expect(merge.metadata).toMatchObject({ sourceCount: 2 });
    expect(saved!.map((w) => w.start)).toEqual([...saved!.map((w) => w.start)].sort((a, b) => a - b));
  });

  it("an empty file list fails the run at the first step", async () => {
    const { result } = await run(template("trm-combined-mix"), []);
    expect(result.success).toBe(false);
    expect(result.error ?? result.stepResults[0]!.error).toContain("No audio files in array");
  });
});
