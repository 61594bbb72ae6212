// @vitest-environment node
// What the page writes must be read by a real subtitle parser: ffmpeg reads the SRT and WebVTT
// output of a 200-word transcript without error and finds the same number of cues.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { buildSubtitleCues, wordsToSrt, wordsToVtt, type SubtitleWord } from "./subtitles";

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
