import type { WordJson } from "@qeb/pipeline";
import { describe, expect, it } from "vitest";
import {
  channelFilesSignature,
  deriveSpeakerParagraphs,
  fillInvalidTimings,
  isUsablePeaks,
  readAlternatives,
  readChannelConfig,
  readChannelFiles,
  readChannelVolumeSeries,
  readCheckpoints,
  readCurrentStep,
  readOvertalkRegions,
  readReviewerNotes,
  repairWordTimings,
  writeCheckpoints,
} from "./reviewData";
import { readStoredWords } from "@/domain/words/storedWords";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, ...extra });
const times = (list: WordJson[]) => list.map((x) => [x.start, x.end]);

describe("a stored word list after the repair", () => {
  it("reads a word with a start and no end as a zero span that the repair fixes", () => {
    const words = readStoredWords('[{"word":"x","start":2}]');
    expect(times(words)).toEqual([[2, 2]]);
    const [repaired] = repairWordTimings(words);
    expect(repaired!.end).toBeGreaterThan(repaired!.start);
  });
});

describe("timing repair", () => {
  it.each([
    ["a run between valid words shares their gap", [w("a", 0, 1), w("b", NaN, NaN), w("c", 3, 3), w("d", 4, 5)], [[0, 1], [1, 2.5], [2.5, 4], [4, 5]]],
    ["words without times take 0.35 s each from 0", [w("a", NaN, NaN), w("b", NaN, NaN), w("c", NaN, NaN)], [[0, 0.35], [0.35, 0.7], [0.7, 1.05]]],
    ["a trailing run uses the mean valid duration", [w("a", 0, 2), w("b", 5, 4)], [[0, 2], [2, 4]]],
  ])("%s", (_name, input, expected) => {
    const out = times(fillInvalidTimings(input));
    out.forEach(([s, e], i) => {
      expect(s).toBeCloseTo(expected[i]![0]!, 9);
      expect(e).toBeCloseTo(expected[i]![1]!, 9);
    });
  });

  it("always ends with finite times, end after start, same length and order", () => {
    const junk = [NaN, -1, 0, 3, "x", undefined, Infinity, 2.5] as unknown as number[];
    for (let round = 0; round < 200; round++) {
      const list = Array.from({ length: 1 + (round % 9) }, (_, i) =>
        w(`t${i}`, junk[(round * 7 + i) % junk.length]!, junk[(round * 3 + i * 5) % junk.length]!),
      );
      const out = repairWordTimings(list);
      expect(out.map((x) => x.word)).toEqual(list.map((x) => x.word));
      for (const x of out) {
        expect(Number.isFinite(x.start) && Number.isFinite(x.end)).toBe(true);
        expect(x.end).toBeGreaterThanOrEqual(x.start + 0.01 - 1e-9);
      }
    }
  });

  it("leaves valid words alone, as the same objects", () => {
    const list = [w("a", 0, 1, { tokenOrigin: "whisperx" }), w("b", 1.2, 1.5), w("c", NaN, NaN)];
    const out = repairWordTimings(list);
    expect(out[0]).toBe(list[0]);
    expect(out[1]).toBe(list[1]);
    expect(out[2]).not.toBe(list[2]);
    const settled = [w("a", 0, 1), w("b", 1.2, 1.5)];
    expect(repairWordTimings(settled)).toBe(settled);
  });
});

describe("speaker paragraphs", () => {
  it.each([
    [["A", "A", "B", "A"], ["A", "B", "A"]],
    [["A", "A\u200b"], ["A", "A"]],
    [[" A ", "A"], ["A"]],
  ])("speakers %j give paragraphs %j", (speakers, expected) => {
    const words = speakers.map((s, i) => w(`w${i}`, i, i + 1, { speaker: s }));
    expect(deriveSpeakerParagraphs(words, []).map((p) => p.speaker)).toEqual(expected);
  });

  it("names a paragraph by its first word's channel label when configured", () => {
    const words = [w("a", 0, 1, { speaker: "SPEAKER_00", channel: 1 }), w("b", 1, 2, { speaker: "SPEAKER_00", channel: 1 })];
    const config = [{ index: 1, label: "Judge", path: "", enabled: true, volume: 1 }];
    expect(deriveSpeakerParagraphs(words, config)).toEqual([{ speaker: "Judge", words, start: 0, end: 2 }]);
    expect(deriveSpeakerParagraphs(words, [])[0]!.speaker).toBe("SPEAKER_00");
  });
});

describe("review columns", () => {
  it("reads checkpoints leniently and writes them without empty notes", () => {
    const list = readCheckpoints(JSON.stringify([{ time: "12.5" }, { time: "x" }, { id: 7, time: 3, note: "n" }, 5]));
    expect(list).toHaveLength(2);
    expect(list[0]).toMatchObject({ time: 12.5 });
    expect(list[0]!.id).toMatch(/^cp_\d+_[0-9a-z]{5}$/);
    expect("note" in list[0]!).toBe(false);
    expect(JSON.parse(writeCheckpoints(list))).toEqual([{ id: list[0]!.id, time: 12.5 }, { id: "7", time: 3, note: "n" }]);
  });

  it.each([
    ["{}", 0],
    ['[{"kind":"other"},{"kind":"alt-transcription","id":"a"}]', 1],
    ["nope", 0],
  ])("alternatives from %s: %i", (text, count) => {
    expect(readAlternatives(text)).toHaveLength(count);
  });

  it.each([
    [{ notesJson: '{"proofreaderSummary":"mine","x":1}' }, "mine"],
    [{ notesJson: '["a"]' }, ""],
    [{ notesJson: "not json" }, ""],
    [{ notes_json: '{"proofreaderSummary":"snake"}', notesJson: '{"proofreaderSummary":"camel"}' }, "snake"],
  ])("reviewer notes of %j are %j", (record, expected) => {
    expect(readReviewerNotes(record)).toBe(expected);
  });

  it.each([
    [{ channelFiles: "{bad", fileUrl: "/a/rec.TRM" }, { allMixPath: "/a/rec.TRM" }],
    [{ channelFiles: '{"allMixPath":"/m.mp3","channelPaths":["/0.mp3",3]}', fileUrl: null }, { allMixPath: "/m.mp3", channelPaths: ["/0.mp3"] }],
    [{ channelFiles: '{"channelPaths":[]}', fileUrl: "/a.mp3" }, {}],
  ])("channel files of %j", (record, expected) => {
    expect(readChannelFiles(record)).toEqual(expected);
  });

  it("reads the analysis columns and the current step", () => {
    expect(readChannelConfig('{"a":1}')).toBeNull();
    expect(readChannelVolumeSeries({ channelVolumeData: '[{"ch":0,"rms":[1]}]' })).toEqual([{ ch: 0, rms: [1] }]);
    expect(readChannelVolumeSeries({ channelVolumeData: '[{"ch":"0","rms":[1]}]' })).toBeNull();
    expect(readOvertalkRegions({ overtalk_regions: "[]", overtalkRegions: '[{"start":1}]' })).toEqual([]);
    expect(readCurrentStep({ stepResults: '[{"stepId":"a"},{"stepId":"b","stepName":"Bee"}]' })).toBe("Bee");
    expect(channelFilesSignature({ allMixPath: "/m", channelPaths: ["/0", "/1"] })).toBe("/m\n/0|/1");
  });

  it.each([
    [{ bins: 999, duration: 5, min: Array(1000).fill(0), max: Array(1000).fill(0) }, false],
    [{ bins: 1000, duration: 5, min: Array(1000).fill(0), max: Array(1000).fill(0) }, true],
    [{ bins: 0, duration: 5, min: [0, 0], max: [0, 0] }, true],
    [{ bins: 2, duration: 0, min: [0, 0], max: [0, 0] }, false],
    [{ bins: 1, duration: 5, min: [0], max: [0] }, false],
  ])("peaks usable: %#", (peaks, usable) => {
    expect(isUsablePeaks(peaks)).toBe(usable);
  });
});
