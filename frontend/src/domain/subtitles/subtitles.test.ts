import { describe, expect, it } from "vitest";
import {
  buildSubtitleCues,
  cuesToWords,
  parseSrt,
  parseSrtTime,
  parseVtt,
  parseVttTime,
  renderSpeakerBlocksWithTemplate,
  writeSrt,
  writeVtt,
  type SubtitleWord,
} from "./subtitles";

const w = (word: string, start: number, end: number, speaker?: string): SubtitleWord => ({
  word,
  start,
  end,
  ...(speaker === undefined ? {} : { speaker }),
});

describe("subtitle times", () => {
  it.each([
    ["00:01:02,500", 62.5, 62.5],
    ["01:00:00.000", 3600, 3600],
    ["  00:00:01,5  ", 1.005, 1.005],
    ["xx:00:03,000", 3, 3],
    ["01:02.500", 62.5, 62.5],
    ["123:00:00.000", 442800, 442800],
  ])("%s reads as %s s (SRT) and %s s (VTT)", (text, srt, vtt) => {
    expect(parseSrtTime(text)).toBeCloseTo(srt, 9);
    expect(parseVttTime(text)).toBeCloseTo(vtt, 9);
  });
});

describe("parseSrt", () => {
  it.each([
    ["plain", "1\n00:00:01,000 --> 00:00:02,500\nHello\nthere\n\n2\n00:00:03,000 --> 00:00:04,000\nAgain\n", [
      { start: 1, end: 2.5, text: "Hello there" },
      { start: 3, end: 4, text: "Again" },
    ]],
    ["CRLF, a BOM and a whitespace-only separator line", "\uFEFF1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n  \r\n2\r\n00:00:02.000-->00:00:03.000 align:start\r\nB\r\n", [
      { start: 1, end: 2, text: "A" },
      { start: 2, end: 3, text: "B" },
    ]],
    ["timing on the first line and a one-digit hour are read; an empty text is skipped",
      "00:00:01,000 --> 00:00:02,000\nNo index\n\n1\n1:02:03,000 --> 1:02:04,000\nShort hour\n\n2\n00:00:05,000 --> 00:00:06,000\n\n3\n00:00:07,000 --> 00:00:08,000\nKept\n",
      [{ start: 1, end: 2, text: "No index" }, { start: 3723, end: 3724, text: "Short hour" }, { start: 7, end: 8, text: "Kept" }]],
    ["overlapping and reversed cues are kept as written", "1\n00:00:05,000 --> 00:00:03,000\nBack\n\n2\n00:00:02,000 --> 00:00:06,000\nOver\n", [
      { start: 5, end: 3, text: "Back" },
      { start: 2, end: 6, text: "Over" },
    ]],
    ["empty file", "", []],
    ["not a subtitle at all", "just some words\nwithout timing\n", []],
  ])("%s", (_label, text, cues) => {
    expect(parseSrt(text)).toEqual(cues);
  });
});

describe("parseVtt", () => {
  it.each([
    ["header, identifiers, NOTE and settings", "\uFEFFWEBVTT - title\r\n\r\nNOTE a comment\r\n\r\ncue-1\r\n00:00:01.000 --> 00:00:02.000 line:0\r\nHello\r\nworld\r\n\r\n00:00:02,500 --> 00:00:03.000\r\nNext\r\n", [
      { start: 1, end: 2, text: "Hello world" },
      { start: 2.5, end: 3, text: "Next" },
    ]],
    ["no hours (what ffmpeg writes below an hour), with settings", "WEBVTT\n\n00:01.000 --> 00:02.500 align:start position:10%\nShort form\n\n59:59.999 --> 01:00:00.500\nInto the hour\n", [
      { start: 1, end: 2.5, text: "Short form" },
      { start: 3599.999, end: 3600.5, text: "Into the hour" },
    ]],
    ["a cue without text is dropped", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n\n00:00:03.000 --> 00:00:04.000\nYes", [
      { start: 3, end: 4, text: "Yes" },
    ]],
  ])("%s", (_label, text, cues) => {
    expect(parseVtt(text)).toEqual(cues);
  });

  it("reads ten megabytes of cues, long lines included, in one pass", () => {
    const long = `${"word ".repeat(2000)}\n`;
    const cue = (i: number) => `00:00:${String(i % 60).padStart(2, "0")}.000 --> 00:00:${String(i % 60).padStart(2, "0")}.500\n${long}`;
    const n = Math.ceil((10 * 1024 * 1024) / long.length);
    const text = ["WEBVTT\n", ...Array.from({ length: n }, (_, i) => cue(i))].join("\n");
    expect(text.length).toBeGreaterThan(10 * 1024 * 1024);
    const cues = parseVtt(text);
    expect(cues).toHaveLength(n);
    expect(cues[n - 1]!.text.length).toBe(long.trim().length);
  });
});

describe("cue timing lines", () => {
  // [line, SRT reads it as, WebVTT reads it as]; null: not a timing line of that format.
  const one = (start: number, end: number) => [{ start, end, text: "x" }];
  it.each<[string, ReturnType<typeof one> | null, ReturnType<typeof one> | null]>([
    ["00:00:01,000 --> 00:00:02,000", one(1, 2), one(1, 2)],
    ["00:00:01.000 --> 00:00:02.000", one(1, 2), one(1, 2)],
    ["00:01.000 --> 00:02.000", null, one(1, 2)],
    ["0:00:01,000 --> 0:00:02,000", one(1, 2), null],
    ["100:00:00.000 --> 100:00:01.000", one(360000, 360001), one(360000, 360001)],
    ["00:00:01.000-->00:00:02.000 line:0 align:end", one(1, 2), one(1, 2)],
    ["  00:01.000 --> 00:02.000", null, one(1, 2)],
    ["00:00:01.00 --> 00:00:02.00", null, null],
    ["00:00:01.0000 --> 00:00:02.000", null, null],
    ["1:01.000 --> 1:02.000", null, null],
    ["00:00:01.000 -> 00:00:02.000", null, null],
  ])("%s", (line, srt, vtt) => {
    expect(parseSrt(`1\n${line}\nx\n`)).toEqual(srt ?? []);
    expect(parseVtt(`WEBVTT\n\n${line}\nx\n`)).toEqual(vtt ?? []);
  });
});

describe("cuesToWords", () => {
  it.each([
    ["spread evenly", { start: 0, end: 3, text: "Hello big world" }, [[0, 1], [1, 2], [2, 3]]],
    ["one word keeps the cue's times", { start: 2, end: 5, text: "Solo" }, [[2, 5]]],
    ["end before start", { start: 5, end: 3, text: "a b c" }, [[5, 5], [5, 5], [5, 3]]],
  ])("%s", (_label, cue, times) => {
    const words = cuesToWords([cue]);
    expect(words.map((x) => [x.start, x.end])).toEqual(times);
    expect(words[0]).toEqual({ start: times[0]![0], end: times[0]![1], word: cue.text.split(" ")[0], isFiller: false, isCorrected: false });
  });

  it("skips a cue with no words", () => {
    expect(cuesToWords([{ start: 0, end: 1, text: "   " }])).toEqual([]);
  });
});

describe("buildSubtitleCues", () => {
  it("closes punctuation up to the word before it", () => {
    expect(buildSubtitleCues([w("Hello", 0, 1), w(",", 1, 1), w("world", 1, 2)])).toEqual([{ start: 0, end: 2, text: "Hello, world" }]);
  });

  it("starts a cue at each change of speaker and names unlabelled words 'Speaker'", () => {
    const words = [w("one", 0, 1, "A"), w("two", 1, 2, "A"), w("three", 2, 3, "B"), w("four", 3, 3.5)];
    const cues = buildSubtitleCues(words, { speakerLabel: (x) => x.speaker });
    expect(cues.map((c) => c.text)).toEqual(["A: one two", "B: three", "Speaker: four"]);
  });

  it("keeps a cue within four seconds, a span of exactly four still fitting", () => {
    const words = Array.from({ length: 30 }, (_, i) => w(`w${i}`, i, i + 1));
    const cues = buildSubtitleCues(words);
    expect(cues.slice(0, 2)).toEqual([
      { start: 0, end: 4, text: "w0 w1 w2 w3" },
      { start: 4, end: 8, text: "w4 w5 w6 w7" },
    ]);
    expect(cues).toHaveLength(8);
  });

  it("counts the speaker prefix against maxChars and never splits a word", () => {
    const words = [w("aaaa", 0, 0.1, "Judge"), w("bbbb", 0.1, 0.2, "Judge"), w("x".repeat(20), 0.2, 0.3, "Judge")];
    const cues = buildSubtitleCues(words, { maxChars: 16, speakerLabel: (x) => x.speaker });
    expect(cues.map((c) => c.text)).toEqual(["Judge: aaaa bbbb", `Judge: ${"x".repeat(20)}`]);
  });
});

describe("writeSrt / writeVtt", () => {
  const cue = { start: 3661.25, end: 3662, text: "Hi" };
  it("write the exact forms", () => {
    expect(writeSrt([cue])).toBe("1\n01:01:01,250 --> 01:01:02,000\nHi\n");
    expect(writeVtt([cue])).toBe("WEBVTT\n\n01:01:01.250 --> 01:01:02.000\nHi\n");
    expect(writeSrt([cue, cue])).toBe("1\n01:01:01,250 --> 01:01:02,000\nHi\n\n2\n01:01:01,250 --> 01:01:02,000\nHi\n");
  });

  it("write negative and missing times as zero", () => {
    expect(writeSrt([{ start: -2, end: Number.NaN, text: "x" }])).toBe("1\n00:00:00,000 --> 00:00:00,000\nx\n");
  });

  it("read back what they write", () => {
    const cues = [{ start: 0.5, end: 2, text: "One two" }, { start: 100.125, end: 101, text: "Three" }];
    expect(parseSrt(writeSrt(cues))).toEqual(cues);
    expect(parseVtt(writeVtt(cues))).toEqual(cues);
  });
});

describe("renderSpeakerBlocksWithTemplate", () => {
  const block = (speaker: string, start: number, text: string) => ({ speaker, start, words: text.split(" ").map((word) => ({ word })) });
  it.each([
    ["default", "{speakerName}: {text}", false, [block("Judge", 0, "All rise"), block("Clerk", 3, "Be seated")], "Judge: All rise\nClerk: Be seated"],
    ["timestamp and a newline marker in any case", "{speakerName} [{timestamp}]<NewLine>{text}", false, [block("Judge", 65.9, "Go on")], "Judge [00:01:05]\nGo on"],
    ["blank line between paragraphs, empty blocks skipped", "{text}", true, [block("A", 0, "one"), block("B", 1, ""), block("C", 2, "two")], "one\n\ntwo"],
    ["dollar patterns and placeholders in the text stay literal", "{speakerName}: {text}", false, [block("$1 {text}", 0, "paid $& and $' then {speakerName}")], "$1 {text}: paid $& and $' then {speakerName}"],
    ["no blocks", "{text}", false, [], ""],
  ])("%s", (_label, template, blank, blocks, out) => {
    expect(renderSpeakerBlocksWithTemplate(blocks, template, { blankLineBetweenParagraphs: blank })).toBe(out);
  });
});
