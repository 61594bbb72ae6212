// @vitest-environment node
// What the page writes must be read by a real subtitle parser: ffmpeg reads the SRT and WebVTT
// output of a 200-word transcript without error and finds the same number of cues. And what
// ffmpeg writes must be read by the page: its WebVTT leaves the hours out below an hour.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { buildSubtitleCues, parseSrt, parseVtt, wordsToSrt, wordsToVtt, writeSrt, type SubtitleCue, type SubtitleWord } from "./subtitles";

const VOCAB = ["the", "witness", "said", "that", "on", "Tuesday", "night", "she", "saw", "a", "car", "near", "Élan", "Street", "—", "$5", "café"];
const words: SubtitleWord[] = Array.from({ length: 200 }, (_, i) => ({
  word: i % 23 === 22 ? "," : i % 31 === 30 ? "?" : VOCAB[i % VOCAB.length]!,
  start: i * 0.37,
  end: i * 0.37 + 0.3,
  speaker: i % 40 < 25 ? "Judge" : "Counsel",
}));
const options = { speakerLabel: (w: SubtitleWord) => w.speaker };

const dir = mkdtempSync(join(tmpdir(), "qeb-subtitles-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

describe("subtitles read back by ffmpeg", () => {
  const cueCount = buildSubtitleCues(words, options).length;

  it.each([
    ["out.srt", "srt", wordsToSrt(words, options)],
    ["out.vtt", "webvtt", wordsToVtt(words, options)],
  ])("%s", (name, format, text) => {
    expect(cueCount).toBeGreaterThan(20);
    const path = join(dir, name);
    writeFileSync(path, text, "utf8");
    const run = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-i", path, "-f", format, "-"], { encoding: "utf8" });
    expect(run.error).toBeUndefined();
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);
    expect(run.stdout.split("\n").filter((line) => line.includes(" --> ")).length).toBe(cueCount);
  });
});

describe("subtitles written by ffmpeg", () => {
  // Cues before and past the hour, so both of ffmpeg's WebVTT time forms appear.
  const cues: SubtitleCue[] = [
    { start: 0.5, end: 2.25, text: "All rise." },
    { start: 61, end: 63.5, text: "Please be seated." },
    { start: 3599.5, end: 3601, text: "Across the hour" },
    { start: 3723.004, end: 3725, text: "Last words" },
  ];
  const source = join(dir, "source.srt");
  writeFileSync(source, writeSrt(cues), "utf8");

  it.each([
    ["made.vtt", parseVtt, "00:00.500 --> 00:02.250"],
    ["made.srt", parseSrt, "00:00:00,500 --> 00:00:02,250"],
  ])("%s", (name, parse, firstTiming) => {
    const out = join(dir, name);
    const run = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-i", source, out], { encoding: "utf8" });
    expect(run.status, run.stderr).toBe(0);
    const text = readFileSync(out, "utf8");
    expect(text).toContain(firstTiming);
    const read = parse(text);
    expect(read.map((c) => c.text)).toEqual(cues.map((c) => c.text));
    read.forEach((c, i) => {
      expect(c.start).toBeCloseTo(cues[i]!.start, 3);
      expect(c.end).toBeCloseTo(cues[i]!.end, 3);
    });
  });
});
