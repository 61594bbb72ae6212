import {
  defaultTranscriptionRecipe,
  fullContextTranscriptionRecipe,
  RecipeEngine,
  standardTranscriptionRecipe,
  type RecipeDefinition,
} from "@qeb/pipeline";
import { describe, expect, it } from "vitest";
import {
  BUILDER_TEMPLATES,
  builderRowLabel,
  builderWaves,
  compileAdhocRecipe,
  DEFAULT_BUILDER_ROWS,
  dependencySummary,
  moveBuilderRow,
  normalizeBuilderRows,
  parseBuilderRowsJson,
  recipeBuilderCatalog,
  removeBuilderRow,
  stepFromPaletteKey,
  type BuilderRow,
} from "./builderCatalog";
import { builderPaletteKeyOfStepId } from "./builderIds";

// Rows written compactly: "key" or ["key", deps].
const r = (...spec: (string | [string, unknown])[]): BuilderRow[] =>
  spec.map((s) => (typeof s === "string" ? { paletteKey: s, dependsOnIndices: [] } : { paletteKey: s[0], dependsOnIndices: s[1] as number[] }));
const deps = (rows: BuilderRow[]) => rows.map((row) => row.dependsOnIndices);
const template = (id: string) => BUILDER_TEMPLATES.find((t) => t.id === id)!.rows;

describe("normalizeBuilderRows", () => {
  it.each<[string, unknown[], number[][]]>([
    ["empty lists become the previous row", r("audio-to-mp3", "whisperx-transcription"), [[], [0]]],
    ["duplicates, self and forward indices go; the rest sorted", r("a", "b", "c", ["d", [3, 1, 1, 7]]), [[], [0], [1], [1]]],
    ["row 0 never waits", r(["a", [0, 1, 2]]), [[]]],
    ["non-integer, text and non-finite indices are dropped", r("a", "b", ["c", [0.5, "1", NaN, Infinity, null, 1]]), [[], [0], [1]]],
    ["a missing or non-list dependency list counts as empty", [{ paletteKey: "a" }, { paletteKey: "b", dependsOnIndices: "0" }, { paletteKey: "c", dependsOnIndices: null }], [[], [0], [1]]],
    ["rows that are not objects keep a place", [null, 7, "x"], [[], [0], [1]]],
  ])("%s", (_name, rows, expected) => {
    expect(deps(normalizeBuilderRows(rows))).toEqual(expected);
  });

  it("keeps malformed keys as text so the compiler can name them", () => {
    expect(normalizeBuilderRows([{ paletteKey: 42 }, null, { dependsOnIndices: [] }]).map((row) => row.paletteKey)).toEqual(["42", "null", "null"]);
  });
});

describe("moving and removing rows", () => {
  const chain = r("audio-to-mp3", ["whisperx-transcription", [0]], ["save-transcript", [1]]);

  it.each<[string, BuilderRow[], [string, number[]][]]>([
    [
      "the last row of a chain moved to the top: the old first waits on it, the old second keeps the old first",
      moveBuilderRow(chain, 2, 0),
      [["save-transcript", []], ["audio-to-mp3", [0]], ["whisperx-transcription", [1]]],
    ],
    ["a row moved down loses a parent that now comes after it", moveBuilderRow(chain, 1, 2), [["audio-to-mp3", []], ["save-transcript", [0]], ["whisperx-transcription", [0]]]],
    ["a move from no row changes nothing", moveBuilderRow(chain, 5, 0), [["audio-to-mp3", []], ["whisperx-transcription", [0]], ["save-transcript", [1]]]],
    ["removing the middle of 0 ← 1 ← 2 leaves 2 waiting on 0", removeBuilderRow(chain, 1), [["audio-to-mp3", []], ["save-transcript", [0]]]],
    [
      "removing a row shifts later references down",
      removeBuilderRow(r("a", ["b", [0]], ["c", [0]], ["d", [1, 2]]), 0),
      [["b", []], ["c", [0]], ["d", [0, 1]]],
    ],
  ])("%s", (_name, rows, expected) => {
    expect(rows.map((row) => [row.paletteKey, row.dependsOnIndices])).toEqual(expected);
  });
});

describe("labels, summaries and waves", () => {
  it("labels by key, an unknown key by itself", () => {
    expect(recipeBuilderCatalog.map((e) => builderRowLabel({ paletteKey: e.key }))).toEqual([
      "First file", "Audio → MP3", "TRM 4ch split", "Mix → AudioLocation", "Ch 1 → AudioLocation", "Ch 2 → AudioLocation",
      "Ch 3 → AudioLocation", "Ch 4 → AudioLocation", "Channel volume", "WhisperX", "Merge transcripts", "Speaker summary",
      "Channel speaker assignment", "Spellcheck", "Save",
    ]);
    expect(builderRowLabel({ paletteKey: "gone" })).toBe("gone");
  });

  it.each<[BuilderRow, number, string | undefined]>([
    [{ paletteKey: "a", dependsOnIndices: [] }, 0, undefined],
    [{ paletteKey: "a", dependsOnIndices: [] }, 3, "After step 3 (linear)"],
    [{ paletteKey: "a", dependsOnIndices: [0, 2] }, 3, "Depends on #1, #3"],
  ])("dependency summary of %o at %i", (row, index, text) => {
    expect(dependencySummary(row, index)).toBe(text);
  });

  it.each<[string, BuilderRow[], number[][]]>([
    ["trm-volume-speakers", template("trm-volume-speakers"), [[0], [1], [2, 3], [4], [5], [6]]],
    ["the default rows", [...DEFAULT_BUILDER_ROWS], [[0], [1], [2], [3]]],
    ["a diamond", r("a", ["b", [0]], ["c", [0]], ["d", [1, 2]]), [[0], [1, 2], [3]]],
    ["nothing", [], []],
  ])("waves of %s", (_name, rows, waves) => {
    expect(builderWaves(rows)).toEqual(waves);
  });
});

describe("compileAdhocRecipe", () => {
  it.each(BUILDER_TEMPLATES.map((t) => [t.id, t.rows] as const))("template %s compiles and registers on a fresh engine", (_id, rows) => {
    const recipe = compileAdhocRecipe(rows, { now: () => 1000 });
    expect(recipe).toMatchObject({
      id: "adhoc-1000",
      name: "Ad-hoc recipe",
      description: "Built in RecipeBuilder",
      inputType: "AudioLocationArray",
      outputType: "WordJsonArray",
      executionTimeout: 300000,
      maxConcurrency: 4,
    });
    expect("dependsOn" in recipe.steps[0]!).toBe(false);
    expect(() => new RecipeEngine().registerRecipe(recipe)).not.toThrow();
  });

  it("names steps by key and row; parents follow the rows; the runner reads the key back", () => {
    const recipe = compileAdhocRecipe(template("trm-volume-speakers"));
    expect(recipe.steps.map((s) => s.id)).toEqual([
      "adhoc_array-to-first_0",
      "adhoc_trm-4ch-split_1",
      "adhoc_channel-volume-analysis_2",
      "adhoc_channel-split-to-audio_3",
      "adhoc_whisperx-transcription_4",
      "adhoc_channel-based-speaker-assignment_5",
      "adhoc_save-transcript_6",
    ]);
    // The volume step's class names a fixed parent of its own; the row's parent replaces it.
    expect(recipe.steps[2]!.dependsOn).toEqual(["adhoc_trm-4ch-split_1"]);
    expect(recipe.steps.map((s) => s.name)).toContain("Take first file");
    expect(builderPaletteKeyOfStepId(recipe.steps[1]!.id)).toBe("trm-4ch-split");
  });

  it("gives each compilation its own recipe id and the same step ids", () => {
    const a = compileAdhocRecipe(DEFAULT_BUILDER_ROWS, { now: () => 1 });
    const b = compileAdhocRecipe(DEFAULT_BUILDER_ROWS, { now: () => 2 });
    expect([a.id, b.id]).toEqual(["adhoc-1", "adhoc-2"]);
    expect(a.steps.map((s) => s.id)).toEqual(b.steps.map((s) => s.id));
    expect(a.steps[0]).not.toBe(b.steps[0]);
  });

  it("never relabels the built-in recipes' shared steps", () => {
    const builtIns: RecipeDefinition[] = [standardTranscriptionRecipe, defaultTranscriptionRecipe, fullContextTranscriptionRecipe];
    const before = builtIns.map((rec) => rec.steps.map((s) => [s.id, s.dependsOn]));
    for (const t of BUILDER_TEMPLATES) compileAdhocRecipe(t.rows);
    for (const e of recipeBuilderCatalog) stepFromPaletteKey(e.key, "x", ["y"]);
    expect(builtIns.map((rec) => rec.steps.map((s) => [s.id, s.dependsOn]))).toEqual(before);
  });

  it.each<[string, unknown[]]>([
    ["merge over two WhisperX rows", r("array-to-first", ["whisperx-transcription", [0]], ["whisperx-transcription", [0]], ["merge-word-json-arrays", [1, 2]])],
    ["MP3 conversion over two channel adapters", r("array-to-first", ["trm-4ch-split", [0]], ["channel-split-to-channel-0", [1]], ["channel-split-to-channel-1", [1]], ["audio-to-mp3", [2, 3]])],
    ["rows stored with empty lists (linear)", r("audio-to-mp3", "whisperx-transcription", "save-transcript")],
  ])("accepts %s", (_name, rows) => {
    expect(() => compileAdhocRecipe(rows)).not.toThrow();
  });

  it.each<[string, unknown[], string]>([
    ["no rows", [], "No steps"],
    ["a type mismatch, quoting step names", r("trm-4ch-split", "whisperx-transcription"), 'Type mismatch: "WhisperX Transcription" expects AudioLocation but "TRM 4-Channel Split" outputs ChannelSplitOutput'],
    ["an adapter's own name", r("array-to-first", "merge-word-json-arrays"), 'Type mismatch: "Merge Word JSON Arrays" expects WordJsonArrayArray but "Take first file" outputs AudioLocation'],
    ["an unknown key", r("audio-to-mp3", "whisper-v9"), "Unknown palette step: whisper-v9"],
    ["a row without a key", [{ dependsOnIndices: [] }], "Unknown palette step: null"],
    ["a row that is not an object", r("audio-to-mp3").concat([5 as never]), "Unknown palette step: 5"],
    ["a cycle (a row waiting on a later row)", r(["audio-to-mp3", [1]], ["whisperx-transcription", [0]]), "Invalid dependsOn index 1 for step 0"],
    ["a row waiting on itself", r("audio-to-mp3", ["whisperx-transcription", [1]]), "Invalid dependsOn index 1 for step 1"],
    ["a dangling dependency", r("audio-to-mp3", "whisperx-transcription", ["save-transcript", [9]]), "Invalid dependsOn index 9 for step 2"],
    ["a fractional index", r("audio-to-mp3", ["whisperx-transcription", [0.5]]), "Invalid dependsOn index 0.5 for step 1"],
    ["a text index", r("audio-to-mp3", ["whisperx-transcription", ["0"]]), 'Invalid dependsOn index "0" for step 1'],
    ["a dependency list that is not a list", [{ paletteKey: "audio-to-mp3" }, { paletteKey: "save-transcript", dependsOnIndices: 0 }], "Invalid dependsOn index 0 for step 1"],
  ])("refuses %s", (_name, rows, message) => {
    expect(() => compileAdhocRecipe(rows)).toThrow(message);
  });
});

describe("stored rows", () => {
  it.each<[string, string, RegExp]>([
    ["text that is not JSON", "[{", /JSON|Unexpected|end/i],
    ["JSON that is not a list", '{"paletteKey":"save-transcript"}', /^Recipe steps are not a list$/],
  ])("refuses %s", (_name, text, message) => {
    expect(() => parseBuilderRowsJson(text)).toThrow(message);
  });

  it("reads a list as it is stored", () => {
    expect(parseBuilderRowsJson('[{"paletteKey":"x"},3]')).toEqual([{ paletteKey: "x" }, 3]);
  });
});
