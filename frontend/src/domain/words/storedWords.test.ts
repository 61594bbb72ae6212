import { describe, expect, it, vi } from "vitest";
import { readStoredWords } from "./storedWords";

describe("reading the stored word list", () => {
  it.each([
    ["absent", null],
    ["blank", "  "],
    ["an object", '{"word":"a","start":0}'],
    ["not JSON", "[{"],
  ])("gives no words for %s", (_name, raw) => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(readStoredWords(raw)).toEqual([]);
    spy.mockRestore();
  });

  it("spreads a text segment evenly over its span, without punctuation or confidence", () => {
    const words = readStoredWords(JSON.stringify([{ start: 10, end: 13, text: " one two  three ", speaker: "A" }]));
    expect(words).toEqual([
      { word: "one", start: 10, end: 11, speaker: "A" },
      { word: "two", start: 11, end: 12, speaker: "A" },
      { word: "three", start: 12, end: 13, speaker: "A" },
    ]);
  });

  it("takes segment defaults for words inside a segment and sorts stably by start", () => {
    const words = readStoredWords(
      JSON.stringify([
        { start: 5, end: 6, speaker: "B", channel: 2, words: [{ word: "late" }, { word: " " }, { text: "also", start: 5 }] },
        { word: "early", start: 1, end: 2, score: 0.5 },
      ]),
    );
    expect(words.map((x) => [x.word, x.start, x.end, x.speaker, x.channel, x.confidence])).toEqual([
      ["early", 1, 2, undefined, undefined, 0.5],
      ["late", 5, 6, "B", 2, undefined],
      ["also", 5, 6, "B", 2, undefined],
    ]);
    expect("channel" in words[0]!).toBe(false);
  });

  it("keeps what a stored word carries, so a reload keeps proof marks and flags", () => {
    const stored = {
      word: "hello",
      start: 2,
      end: 2.5,
      confirmed: true,
      confirmedAt: "2026-01-01T00:00:00.000Z",
      confirmedAs: "manual",
      punctuation: ",",
      isFiller: true,
      tokenOrigin: "bogus",
    };
    const [word] = readStoredWords(JSON.stringify([stored]));
    expect(word).toMatchObject({ confirmed: true, confirmedAs: "manual", punctuation: ",", isFiller: true });
    expect("isCorrected" in word!).toBe(false);
    expect("tokenOrigin" in word!).toBe(false);
  });
});
