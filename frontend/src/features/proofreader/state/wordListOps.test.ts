import type { WordJson } from "@qeb/pipeline";
import { describe, expect, it } from "vitest";
import { type ChannelConfigEntry, deriveSpeakerParagraphs } from "./reviewData";
import {
  applyParagraphs,
  autoLabelConfig,
  boostPlan,
  confirmRange,
  mergeWithNext,
  relabelWordsForConfig,
  removeProofInRange,
  renameSpeaker,
  renameSpeakerInRange,
  smartChannelStep,
  splitParagraphAt,
} from "./wordListOps";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, ...extra });
const entry = (index: number, label: string, enabled = true): ChannelConfigEntry => ({ index, label, path: "", enabled, volume: 1 });

describe("speaker renames", () => {
  it("a channel's new label becomes the speaker of that channel's words", () => {
    const words = [w("a", 0, 1, { channel: 1, speaker: "S1" }), w("b", 1, 2, { channel: 0, speaker: "S0" })];
    const out = relabelWordsForConfig(words, [entry(0, "Channel 1"), entry(1, "Channel 2")], [entry(0, "Channel 1"), entry(1, "Judge")]);
    expect(out!.map((x) => x.speaker)).toEqual(["Judge", "S0"]);
    expect(relabelWordsForConfig(words, [], [entry(1, "Judge")])).toBeNull();
  });

  it("a global rename also renames the configuration entry of that label", () => {
    const words = [w("a", 0, 1, { speaker: "SPEAKER_01" }), w("b", 1, 2, { speaker: "B" })];
    const out = renameSpeaker(words, [entry(0, "SPEAKER_01"), entry(1, "B")], { newLabel: " Clerk ", scope: "all", originalLabel: "SPEAKER_01" });
    expect(out!.words.map((x) => x.speaker)).toEqual(["Clerk", "B"]);
    expect(out!.config!.map((e) => e.label)).toEqual(["Clerk", "B"]);
  });

  it.each([
    [{ newLabel: "X", scope: "segment", globalWordIndices: [1, 9] }, ["A", "X"]],
    [{ newLabel: "X", scope: "segment", globalWordIndices: [] }, null],
    [{ newLabel: "  ", scope: "segment", globalWordIndices: [0] }, null],
  ])("segment rename %j", (rename, expected) => {
    const out = renameSpeaker([w("a", 0, 1, { speaker: "A" }), w("b", 1, 2, { speaker: "A" })], [], rename);
    expect(out ? out.words.map((x) => x.speaker) : null).toEqual(expected);
  });

  it("renames the words overlapping a time range", () => {
    const out = renameSpeakerInRange([w("a", 0, 1), w("b", 1, 2), w("c", 2, 3)], { start: 1, end: 2 }, "Judge");
    expect(out!.map((x) => x.speaker)).toEqual([undefined, "Judge", undefined]);
  });

  it("automatic labels fill generic entries only", () => {
    const out = autoLabelConfig([entry(0, "Channel 1"), entry(1, "Channel 3"), entry(2, "")], new Map([[0, "Ann"], [1, "Bob"], [2, "Cy"]]));
    expect(out!.map((e) => e.label)).toEqual(["Ann", "Channel 3", "Cy"]);
    expect(autoLabelConfig([entry(0, "Ann")], new Map([[0, "Ann"]]))).toBeNull();
  });
});

describe("paragraphs", () => {
  const words = [w("a", 0, 1, { speaker: "A" }), w("b", 1, 2, { speaker: "A" }), w("c", 2, 3, { speaker: "B" }), w("d", 3, 4, { speaker: "B" })];

  it.each([
    [0.05, null],
    [1, "A\u200b"],
    [1.95, null],
  ])("split at %f", (t, expected) => {
    const out = splitParagraphAt(words, deriveSpeakerParagraphs(words, []), t);
    expect(out ? out[1]!.speaker : null).toBe(expected);
  });

  it("merging two paragraphs of one speaker drops the mark; of two speakers does nothing", () => {
    const marked = splitParagraphAt(words, deriveSpeakerParagraphs(words, []), 1)!;
    const paragraphs = deriveSpeakerParagraphs(marked, []);
    expect(paragraphs).toHaveLength(3);
    expect(mergeWithNext(marked, paragraphs, 0)!.map((x) => x.speaker)).toEqual(["A", "A", "B", "B"]);
    expect(mergeWithNext(marked, paragraphs, 1)).toBeNull();
    expect(mergeWithNext(marked, paragraphs, 2)).toBeNull();
  });

  it("an edited paragraph list marks a repeated speaker and leaves words outside any paragraph", () => {
    const out = applyParagraphs([...words, w("e", 9, 10, { speaker: "Z" })], [
      { speaker: "A", start: 0, end: 1 },
      { speaker: "A", start: 1, end: 3 },
      { speaker: "C", start: 3, end: 4 },
    ]);
    expect(out.map((x) => x.speaker)).toEqual(["A", "A\u200b", "A\u200b", "C", "Z"]);
  });
});

describe("proof marks", () => {
  it("confirms overlapping words by hand and removes marks from a range", () => {
    const words = [w("a", 0, 1), w("b", 1, 2)];
    const confirmed = confirmRange(words, { start: 0.5, end: 1 }, new Date("2026-01-02T03:04:05Z"))!;
    expect(confirmed[0]).toMatchObject({ confirmed: true, confirmedAs: "manual", confirmedAt: "2026-01-02T03:04:05.000Z" });
    expect(confirmed[1]!.confirmed).toBeUndefined();
    const cleared = removeProofInRange(confirmed, { start: 0, end: 2 })!;
    expect(cleared[0]).toEqual({ word: "a", start: 0, end: 1, confirmed: false });
    expect(confirmRange(words, { start: 1, end: 1 })).toBeNull();
  });
});

describe("boosted re-transcription of a channel", () => {
  it.each([
    [2, 150, { channelPaths: ["/0", "/1", "/2"], allMixPath: "/m.trm" }, { filePath: "/2", channelIndex: 0, gain: 1.5 }],
    [2, 150, { allMixPath: "/m.trm" }, { filePath: "/m.trm", channelIndex: 2, gain: 1.5 }],
    [0, 2000, { allMixPath: "/m.trm" }, { filePath: "/m.trm", channelIndex: 0, gain: 10 }],
    [0, 100, {}, null],
  ])("channel %i at %i%%", (c, p, files, expected) => {
    expect(boostPlan(c, p, files)).toEqual(expected);
  });
});

describe("smart audio channels", () => {
  const words = [w("a", 9.8, 10.1, { channel: 0 }), w("b", 20, 21, { channel: 0 })];
  const run = (config: ChannelConfigEntry[], reports: number, levels = [0, 0.5, 0, 0], start = { streakMs: 0, lastMoveAt: 0 }) => {
    let state = start;
    let moved: WordJson[] | null = null;
    for (let i = 0; i < reports && !moved; i++) {
      const step = smartChannelStep(state, { enabledPref: true, playing: true, levels, config, words, globalTime: 10, now: 100_000 });
      state = step.state;
      moved = step.words;
    }
    return { state, moved };
  };

  it("moves the words near the playhead to the one enabled channel once the streak is long enough", () => {
    const config = [entry(0, "A", false), entry(1, "B", true)];
    expect(run(config, 34).moved).toBeNull();
    const { moved, state } = run(config, 35);
    expect(moved!.map((x) => x.channel)).toEqual([1, 0]);
    expect(state).toEqual({ streakMs: 0, lastMoveAt: 100_000 });
    expect(run(config, 100, undefined, { streakMs: 0, lastMoveAt: 98_000 }).moved).toBeNull();
  });

  it.each([
    ["two channels enabled", [entry(0, "A"), entry(1, "B")], [0, 0.5, 0, 0]],
    ["a quiet winner", [entry(0, "A", false), entry(1, "B")], [0, 0.02, 0, 0]],
  ])("never moves words with %s", (_name, config, levels) => {
    expect(run(config, 100, levels).moved).toBeNull();
  });
});
