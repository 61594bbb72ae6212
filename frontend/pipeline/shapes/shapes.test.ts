import { describe, expect, it } from "vitest";
import { consoleCalls } from "../testing/console.ts";
import { createStepInput, createStepOutput } from "./envelopes.ts";
import { AudioLocationSchema, WordJsonRuntime, WordJsonSchema } from "./schemas.ts";
import type { WordJson } from "./types.ts";
import { groupWordsBySpeaker, inferAudioFormatFromPath, renderTranscriptForLLM } from "./words.ts";

describe("inferAudioFormatFromPath", () => {
  it.each([
    ["C:\\rec\\hearing.TRM.bak", "mp3"],
    ["noext", "mp3"],
    ["/a/b/CASE.TRM", "trm"],
    ["x.WAV", "wav"],
    ["/in/court.m4a", "m4a"],
    ["dir.v1/file", "mp3"],
    ["C:\\dir.wav\\file", "mp3"],
    ["/a/trailing.", "mp3"],
  ])("%s → %s", (path, format) => {
    expect(inferAudioFormatFromPath(path)).toBe(format);
  });
});

const w = (word: string, start: number, end: number, speaker?: string | null): WordJson => ({ word, start, end, speaker });

describe("groupWordsBySpeaker", () => {
  it.each([
    { name: "empty list", words: [], runs: [] },
    {
      name: "a speaker returning after another opens a new run",
      words: [w("a", 0, 1, "A"), w("b", 1, 2, "A"), w("c", 2, 3, "B"), w("d", 3, 4, "A")],
      runs: [
        { speaker: "A", start: 0, end: 2, text: "a b", wordCount: 2 },
        { speaker: "B", start: 2, end: 3, text: "c", wordCount: 1 },
        { speaker: "A", start: 3, end: 4, text: "d", wordCount: 1 },
      ],
    },
    {
      name: "speakerless words stay together whether undefined or null",
      words: [w("x", 0, 1, undefined), w("y", 1, 2, null), w("z", 2, 3, "A")],
      runs: [
        { speaker: undefined, start: 0, end: 2, text: "x y", wordCount: 2 },
        { speaker: "A", start: 2, end: 3, text: "z", wordCount: 1 },
      ],
    },
  ])("$name", ({ words, runs }) => {
    expect(groupWordsBySpeaker(words)).toEqual(runs);
  });
});

describe("renderTranscriptForLLM", () => {
  it("prints one millisecond-stamped line per run, separated by a blank line", () => {
    const runs = groupWordsBySpeaker([
      w("yes", 1.25, 1.6, "CHANNEL_1"),
      w("your", 1.6, 2, "CHANNEL_1"),
      w("honour", 2, 2.5, "CHANNEL_1"),
      w("thank", 3.0004, 3.4, "CHANNEL_2"),
      w("unlabelled", 4, 4.5),
    ]);
    expect(renderTranscriptForLLM(runs)).toBe(
      "[1250:2500] CHANNEL_1: yes your honour\n\n[3000:3400] CHANNEL_2: thank\n\n[4000:4500] UNKNOWN: unlabelled",
    );
  });
});

describe("WordJsonRuntime", () => {
  it.each([
    ["[silence]", true],
    [" ", true],
    ["", true],
    ["silence", false],
    [" [silence] ", false],
  ])("word %j is silence: %s", (word, silent) => {
    const r = WordJsonRuntime.parse({ word, start: 1, end: 1.5 });
    expect(r.isSilence).toBe(silent);
    expect(r.duration).toBe(0.5);
    expect(r.isSpeakerChange).toBe(false);
  });

  it("keeps the front-end fields and drops unknown keys like every declared object", () => {
    const r = WordJsonSchema.parse({ word: "a", start: 0, end: 1, channel: 2, tokenOrigin: "user", extra: 1 });
    expect(r).toEqual({ word: "a", start: 0, end: 1, channel: 2, tokenOrigin: "user" });
  });
});

describe("AudioLocationSchema", () => {
  it("declares a positive size and fills createdAt", () => {
    const ok = AudioLocationSchema.parse({ filePath: "/a.mp3", fileName: "a.mp3", fileSize: 10, format: "mp3" });
    expect(ok.createdAt).toBeInstanceOf(Date);
    expect(AudioLocationSchema.safeParse({ filePath: "/a", fileName: "a", fileSize: 0, format: "mp3" }).success).toBe(false);
  });
});

describe("step envelopes", () => {
  it("an input carries the options and a timestamp", () => {
    const input = createStepInput([1], { stepId: "s", executionId: "e", metadata: { k: 1 } });
    expect(input).toMatchObject({ data: [1], stepId: "s", executionId: "e", metadata: { k: 1 } });
    expect(input.timestamp).toBeInstanceOf(Date);
  });

  it("an output without error succeeds, even with empty data, and is echoed with an item count", () => {
    const out = createStepOutput([], { stepId: "s1", processingTime: 12, cost: 0.5, metadata: { m: 1 } });
    expect(out.success).toBe(true);
    const [log] = consoleCalls("log");
    expect(log.args[0]).toMatch(/^\d{4}-\d\d-\d\dT[\d:.]+Z \[s1\] Step succeeded in 12ms$/);
    expect(log.args[1]).toEqual({ meta: { m: 1 }, dataSummary: "items=0", cost: 0.5 });
  });

  it("an output with an error fails and is echoed on the error channel", () => {
    const out = createStepOutput(null, { error: "boom", metadata: { m: 2 } });
    expect(out.success).toBe(false);
    expect(out.error).toBe("boom");
    const [log] = consoleCalls("error");
    expect(log.args[0]).toMatch(/Z  Step failed: boom$/);
    expect(log.args[1]).toEqual({ meta: { m: 2 } });
  });

  it("an output without a processing time says N/A", () => {
    createStepOutput("x", { stepId: "s" });
    expect(consoleCalls("log")[0].args[0]).toMatch(/Step succeeded in N\/Ams$/);
  });
});
