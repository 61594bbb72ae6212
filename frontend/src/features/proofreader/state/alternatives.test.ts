import type { WordJson } from "@qeb/pipeline";
import { describe, expect, it } from "vitest";
import { alternativeSource, applyAlternative, buildAlternative, normalizeAltRange } from "./alternatives";

const w = (word: string, start: number, end: number): WordJson => ({ word, start, end });

describe("re-transcription alternatives", () => {
  it.each([
    [{ start: 12, end: 12 }, { start: 12, end: 12.1 }],
    [{ start: 8, end: -2 }, { start: 0, end: 8 }],
    [{ start: NaN, end: NaN }, { start: 0, end: 0.1 }],
  ])("range %j becomes %j", (range, expected) => {
    const out = normalizeAltRange(range);
    expect(out.start).toBeCloseTo(expected.start, 9);
    expect(out.end).toBeCloseTo(expected.end, 9);
  });

  it.each([
    [{ allMixPath: "file:///m.trm" }, "/f.mp3", null, { path: "/m.trm", channelIndex: null }],
    [{}, "file:///f.mp3", null, { path: "/f.mp3", channelIndex: null }],
    [{ channelPaths: ["/0.mp3", "/1.mp3"], allMixPath: "/m.trm" }, null, 1, { path: "/1.mp3", channelIndex: null }],
    [{ allMixPath: "/m.trm" }, null, 3, { path: "/m.trm", channelIndex: 3 }],
    [{}, null, null, null],
  ])("source of %j / %j / channel %j", (files, fileUrl, channel, expected) => {
    expect(alternativeSource(files, fileUrl, channel)).toEqual(expected);
  });

  it("labels a channel's new words with that channel and its label", () => {
    const alt = buildAlternative({ start: 1, end: 2 }, [w("x", 1, 2)], 2, [{ index: 2, label: "Judge", path: "", enabled: true, volume: 1 }]);
    expect(alt).toMatchObject({ kind: "alt-transcription", source: "channel", channelIndex: 2, words: [{ speaker: "Judge", channel: 2 }] });
    expect(alt.id).toMatch(/^alt_\d+_[0-9a-z]{5}$/);
    expect(buildAlternative({ start: 1, end: 2 }, [w("x", 1, 2)], null, []).words[0]).toEqual(w("x", 1, 2));
  });

  it("using an alternative replaces every word overlapping its range, in start order", () => {
    const words = [w("a", 9, 10), w("b", 9.5, 10.5), w("c", 12, 13), w("d", 14, 15)];
    const alt = buildAlternative({ start: 10, end: 14 }, [w("y", 12.5, 13.5), w("x", 10.2, 11)], null, []);
    expect(applyAlternative(words, alt).map((x) => x.word)).toEqual(["a", "x", "y", "d"]);
  });
});
