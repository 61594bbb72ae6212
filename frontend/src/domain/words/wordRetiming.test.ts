import { describe, expect, it } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import {
  diffTokenRuns,
  inferTokenOrigins,
  polishWordTimings,
  provisionalWordsFromText,
  retimeTokens,
  snapWordTimesToMs,
  tokenSpans,
  tokenizeText,
  wordsFromEditedText,
  wordsFromLines,
  wordsInRange,
} from "./wordRetiming";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, ...extra });
const times = (ws: WordJson[]) => ws.map((x) => [x.word, x.start, x.end]);

function deepFreeze<T>(v: T): T {
  if (v && typeof v === "object") {
    Object.values(v).forEach(deepFreeze);
    Object.freeze(v);
  }
  return v;
}

const fox = () => deepFreeze([w("the", 10.0, 10.2, { tokenOrigin: "whisperx", speaker: "SPEAKER_00", confidence: 0.9 }), w("quick", 10.25, 10.6, { tokenOrigin: "whisperx", speaker: "SPEAKER_00" }), w("fox", 10.7, 11.0, { tokenOrigin: "whisperx", speaker: "SPEAKER_00" })]);

describe("tokenising", () => {
  it.each([
    ["  a  b\tc\n", ["a", "b", "c"]],
    ["", []],
    ["\u00A0x\u2003y", ["x", "y"]],
    ["a\u200Bb c", ["a\u200Bb", "c"]],
  ])("%j → %j", (text, tokens) => {
    expect(tokenizeText(text)).toEqual(tokens);
  });

  it("tokens and spans agree on random text (RTL, combining marks, emoji, zero-width spaces)", () => {
    const alphabet = ["a", "B", " ", "  ", "\t", "\n", "\u00A0", "\u200B", "שלום", "é", "e\u0301", "😀", "👩‍👩‍👧", ".", "\u2028", "ا"];
    let seed = 42;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    for (let n = 0; n < 1000; n++) {
      let s = "";
      const len = Math.floor(rnd() * 20);
      for (let i = 0; i < len; i++) s += alphabet[Math.floor(rnd() * alphabet.length)];
      const spans = tokenSpans(s);
      expect(spans.map((sp) => s.slice(sp.start, sp.end))).toEqual(tokenizeText(s));
    }
  });
});

describe("re-timing tokens over a span", () => {
  it("spreads ten one-letter tokens with the 0.05 s floor; polishing repairs the last", () => {
    const src = [w("abcdefghij", 0, 0.2, { tokenOrigin: "whisperx" })];
    const out = retimeTokens(src, "abcdefghij".split(""));
    expect(out[8]!.start).toBeCloseTo(0.4, 9);
    expect(out[8]!.end).toBeCloseTo(0.45, 9);
    expect([out[9]!.start, out[9]!.end]).toEqual([expect.closeTo(0.45, 9), 0.2]);
    const polished = polishWordTimings(out);
    expect(polished[9]!.start).toBeCloseTo(0.4497, 4);
    expect(polished[9]!.end).toBeCloseTo(0.4906, 4);
    expect(polished[8]!.end).toBeCloseTo(0.4497, 4);
  });

  it("copies the first source word's fields and decides origins", () => {
    const out = retimeTokens([w("cannot", 1, 1.5, { tokenOrigin: "llm", speaker: "A", channel: 2, isFiller: false })], ["can", "not"]);
    expect(out).toEqual([
      { word: "can", start: 1, end: 1.25, speaker: "A", channel: 2, isFiller: false, tokenOrigin: "llm" },
      { word: "not", start: 1.25, end: 1.5, speaker: "A", channel: 2, isFiller: false, tokenOrigin: "llm" },
    ]);
  });

  it.each<[string, WordJson[], string[], unknown[]]>([
    ["no tokens", [w("a", 0, 1)], [], []],
    ["no source", [], ["a"], ["user"]],
    ["same count, equal and changed", [w("a", 0, 1, { tokenOrigin: "llm" }), w("b", 1, 2, { tokenOrigin: "whisperx" })], ["a", "c"], ["llm", "user"]],
    ["joined into one, mixed", [w("can", 0, 1, { tokenOrigin: "llm" }), w("not", 1, 2, { tokenOrigin: "whisperx" })], ["can not"], ["user"]],
    ["joined into one, no origins", [w("can", 0, 1), w("not", 1, 2)], ["can not"], [undefined]],
    ["one split in two by concatenation", [w("cannot", 0, 1, { tokenOrigin: "whisperx" })], ["can", "not"], ["whisperx", "whisperx"]],
    ["one into two different", [w("cannot", 0, 1, { tokenOrigin: "whisperx" })], ["will", "not"], ["user", "user"]],
    ["many to other count, same text", [w("a b", 0, 1, { tokenOrigin: "llm" }), w("c", 1, 2, { tokenOrigin: "llm" })], ["a", "b", "c"], ["llm", "llm", "llm"]],
    ["many to other count, different", [w("a", 0, 1), w("b", 1, 2)], ["x", "y", "z"], ["user", "user", "user"]],
  ])("origins: %s", (_name, src, tokens, origins) => {
    expect(inferTokenOrigins(src, tokens)).toEqual(origins);
  });
});

describe("edited text to words", () => {
  it.each<[string, string, (string | number)[][], unknown[]]>([
    // A changed word takes the span of the word it replaces; the untouched words keep theirs.
    ["the slow fox", "the slow fox", [["the", 10.0, 10.2], ["slow", 10.25, 10.6], ["fox", 10.7, 11.0]], ["whisperx", "user", "whisperx"]],
    ["the quickfox", "the quickfox", [["the", 10.0, 10.2], ["quickfox", 10.25, 11.0]], ["whisperx", "user"]],
    ["white space only", "the  quick fox ", [["the", 10.0, 10.2], ["quick", 10.25, 10.6], ["fox", 10.7, 11.0]], ["whisperx", "whisperx", "whisperx"]],
    ["a word inserted in a gap", "the quick brown fox", [["the", 10.0, 10.2], ["quick", 10.25, 10.6], ["brown", 10.6, 10.7], ["fox", 10.7, 11.0]], ["whisperx", "whisperx", "user", "whisperx"]],
    ["a word deleted", "the fox", [["the", 10.0, 10.2], ["fox", 10.7, 11.0]], ["whisperx", "whisperx"]],
  ])("%s", (_name, text, expected, origins) => {
    const before = fox();
    const out = wordsFromEditedText(text, before, { speakerOverride: "Judge" });
    expect(times(out)).toEqual(expected);
    expect(out.map((x) => x.tokenOrigin)).toEqual(origins);
    // Untouched words are the very same records.
    for (const word of out) if (word.tokenOrigin === "whisperx") expect(before).toContain(word);
  });

  it("keeps the raw speaker (paragraph mark included) of the words a change replaces", () => {
    const ws = [w("a", 0, 1, { speaker: "A\u200B" }), w("b", 1, 2, { speaker: "A\u200B" })];
    expect(wordsFromEditedText("a c", ws, { speakerOverride: "A" })[1]!.speaker).toBe("A\u200B");
  });

  it.each<[string, WordJson[], string, (string | number)[][]]>([
    ["typing into an empty list", [], "hello world", [["hello", 0, 0.175], ["world", 0.175, 0.35]]],
    ["one llm word split in two", [w("cannot", 1.0, 1.5, { tokenOrigin: "llm" })], "can not", [["can", 1.0, 1.25], ["not", 1.25, 1.5]]],
    ["two words joined", [w("can", 1.0, 1.25, { tokenOrigin: "whisperx" }), w("not", 1.25, 1.5, { tokenOrigin: "whisperx" })], "cannot", [["cannot", 1.0, 1.5]]],
  ])("%s", (_name, ws, text, expected) => {
    const out = wordsFromEditedText(text, deepFreeze(ws), { speakerOverride: "S" });
    expect(times(out)).toEqual(expected);
    if (ws.length === 0) expect(out.every((x) => x.tokenOrigin === "user" && x.speaker === "S")).toBe(true);
  });

  it("returns the origins of a split llm word and marks a join as the user's", () => {
    expect(wordsFromEditedText("can not", [w("cannot", 1, 1.5, { tokenOrigin: "llm" })]).map((x) => x.tokenOrigin)).toEqual(["llm", "llm"]);
    expect(wordsFromEditedText("cannot", [w("can", 1, 1.25, { tokenOrigin: "whisperx" }), w("not", 1.25, 1.5, { tokenOrigin: "whisperx" })])[0]!.tokenOrigin).toBe("user");
  });

  it("removing every token gives an empty list", () => {
    expect(wordsFromEditedText("   ", fox())).toEqual([]);
  });

  it("never loses or reorders untouched words of bad input (empty, NaN, reversed, duplicate, huge)", () => {
    const big = "x".repeat(5000);
    const ws = deepFreeze([
      w("", 0, 0.1),
      w("alpha", NaN, NaN),
      w("beta", 5, 4),
      w("beta", 5, 4),
      w(big, -3, 2),
      w("שלום", 6, 7),
      w("e\u0301te", 7, 8),
      w("😀", 8, 9),
      w("New York", 9, 10),
    ]);
    const text = ws.map((x) => x.word).join(" ").replace("שלום", "עולם");
    const out = wordsFromEditedText(text, ws);
    const kept = out.filter((x) => ws.includes(x));
    expect(kept.map((x) => ws.indexOf(x))).toEqual([0, 1, 2, 3, 4, 6, 7, 8]);
    expect(out.map((x) => x.word)).toEqual(["", "alpha", "beta", "beta", big, "עולם", "e\u0301te", "😀", "New York"]);
  });

  it("a change inside a record holding several tokens replaces that record only", () => {
    const ws = [w("New York", 0, 1, { tokenOrigin: "whisperx" }), w("city", 1, 2, { tokenOrigin: "whisperx" })];
    const out = wordsFromEditedText("New Jersey city", ws);
    expect(times(out)).toEqual([["New", 0, 0.333], ["Jersey", 0.333, 1], ["city", 1, 2]]);
    expect(out[2]).toBe(ws[1]);
  });

  it("provisional words are not polished", () => {
    const src = [w("abcdefghij", 0, 0.2)];
    const text = "a b c d e f g h i j";
    expect(provisionalWordsFromText(text, src)[9]!.end).toBe(0.2);
    expect(wordsFromEditedText(text, src)[9]!.end).toBeGreaterThan(0.45);
  });
});

describe("polishing", () => {
  it("gives a word without an end 0.04 s", () => {
    const out = polishWordTimings([w("a", 1, undefined as unknown as number)], 0);
    expect(out[0]!.end - out[0]!.start).toBeCloseTo(0.04, 9);
  });

  it("never starts a word below 0", () => {
    const out = polishWordTimings([w("abcdefghijklmnop", 0, 0.05), w("b", 0.05, 3)]);
    expect(out[0]!.start).toBe(0);
  });

  it("with keepSettled, a second run changes nothing and settled words keep their times", () => {
    let seed = 7;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    for (let n = 0; n < 200; n++) {
      const ws: WordJson[] = [];
      let t = rnd() * 5;
      for (let i = 0; i < 30; i++) {
        const kind = rnd();
        const s = kind < 0.1 ? NaN : t;
        const e = kind < 0.2 ? t - 0.1 : t + rnd() * (kind > 0.95 ? 6 : 0.6);
        ws.push(w("word".slice(0, 1 + Math.floor(rnd() * 4)), s, e));
        t += rnd() * 0.5;
      }
      const once = polishWordTimings(ws, 0.1, { keepSettled: true });
      const twice = polishWordTimings(once, 0.1, { keepSettled: true });
      expect(times(twice)).toEqual(times(once));
    }
    const clean = [w("a", 0, 0.3), w("bb", 0.4, 0.9)];
    expect(times(polishWordTimings(clean, 0.1, { keepSettled: true }))).toEqual(times(clean));
  });
});

describe("ranges, lines and snapping", () => {
  it("wordsInRange: an end equal to the range start does not overlap", () => {
    const ws = [w("a", 9.5, 10.0), w("b", 10.0, 10.4), w("c", NaN, 11)];
    expect(wordsInRange(ws, 10, 12)).toEqual({ words: [ws[1]], startIndex: 1, endIndex: 1 });
    expect(wordsInRange(ws, 12, 12)).toEqual({ words: [], startIndex: 0, endIndex: -1 });
  });

  it("wordsFromLines places each line by its length", () => {
    const out = wordsFromLines("Q. Where were you?\n\n A. At home.\n", 20, 26, w("", 0, 0, { speaker: "S", confidence: 0.5, channel: 1 }));
    const first = out.slice(0, 4);
    expect(first.map((x) => x.word)).toEqual(["Q.", "Where", "were", "you?"]);
    [20.497, 21.738, 22.731, 23.724].forEach((end, i) => expect(first[i]!.end).toBeCloseTo(end, 3));
    expect(out[out.length - 1]!.end).toBe(26);
    expect(out.every((x) => x.tokenOrigin === "user" && x.speaker === "S" && x.confidence === 0.5 && x.channel === 1)).toBe(true);
  });

  it.each([
    [1.23456, 1.235],
    [0.0005, 0.001],
    [undefined, 0],
    [NaN, 0],
  ])("snap %s → %s", (v, out) => {
    expect(snapWordTimesToMs([w("a", v as number, 1)])[0]!.start).toBe(out);
  });

  it("diffTokenRuns finds several separate changes", () => {
    expect(diffTokenRuns(["a", "b", "c", "d", "e"], ["a", "x", "c", "e", "f"])).toEqual([
      { oldFrom: 1, oldTo: 2, newFrom: 1, newTo: 2 },
      { oldFrom: 3, oldTo: 4, newFrom: 3, newTo: 3 },
      { oldFrom: 5, oldTo: 5, newFrom: 4, newTo: 5 },
    ]);
  });
});
