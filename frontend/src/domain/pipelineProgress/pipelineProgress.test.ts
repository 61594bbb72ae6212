import { describe, expect, it } from "vitest";
import {
  describePipelineProgress,
  isUsableStoredPeaks,
  parseChannelFiles,
  phaseOfStatus,
  pipelineFingerprint,
  pipelineStatusBadge,
  stepLabel,
  transcriptMetaLine,
} from "./pipelineProgress";

const ok = (stepId: string, extra: Record<string, unknown> = {}) => ({ stepId, success: true, ...extra });
const chunks = (statuses: string[]) => JSON.stringify(statuses.map((status) => ({ status })));

describe("describePipelineProgress", () => {
  const six = JSON.stringify(["a", "b", "c", "d", "e", "f"].map((s) => ok(`channel-volume-analysis-${s}`)));
  it.each([
    ["the first standard step", { status: "multi-trm-channel-chunker" }, undefined,
      { percent: 1, headline: "Splitting TRM / sources into channels and timed segments", phaseLetter: "A" }],
    ["chunked transcription", { status: "whisperx-transcription-chunked", stepResults: six, chunkProgress: chunks(["COMPLETED", "completed", "COMPLETED", "RUNNING", "FAILED", "PENDING", "PENDING", "PENDING"]) }, undefined,
      { percent: 64, chunkLine: "Transcription chunks: 3/8 done (1 in flight) · 1 failed", phaseLetter: "B" }],
    ["a job ahead of the steps", { status: "whisperx-transcription-chunked", stepResults: six, chunkProgress: chunks(["COMPLETED", "PENDING"]) }, 90,
      { percent: 90 }],
    ["a queued run", { status: "PROCESSING" }, undefined, { percent: 2, headline: "Queued — starting ingestion…", phase: "audio_cleaning" }],
    ["audio preparation", { status: "AUDIO-TO-MP3", stepResults: JSON.stringify([{ stepId: "audio-to-mp3", metadata: { prepStage: "converting", prepProgressPercent: 42.4, prepLogTail: ["x", "[ffmpeg] pass 1"] } }]) }, undefined,
      { encodeLine: "Preparing audio · converting · 42% · pass 1" }],
    ["a fresh import", { status: "AUDIO_ONLY" }, undefined, { headline: "AUDIO_ONLY", phaseLetter: "A" }],
    ["a TRM split", { status: "channel-volume-analysis", fileUrl: "/r/a.trm", channelFiles: JSON.stringify({ channelPaths: ["0.mp3", "1.mp3", "2.MP3", "3.mp3"], allMixPath: "/m.mp3" }) }, undefined,
      { trmLine: "TRM: 4× MP3 + stereo mix for transcription" }],
    ["a TRM whose channel files cannot be read", { status: "x", filename: "a.TRM", channelFiles: "{" }, undefined,
      { trmLine: "TRM detected — preparing channel split…" }],
  ])("%s", (_label, transcript, job, expected) => {
    expect(describePipelineProgress(transcript, job)).toMatchObject(expected);
  });

  it("reads unparsable stored texts as empty lists", () => {
    expect(describePipelineProgress({ status: "save-transcript", stepResults: "{", chunkProgress: "7" })).toMatchObject({ phase: "polish", percent: 91 });
  });
});

describe("status helpers", () => {
  it("sort statuses into phases and label steps", () => {
    expect(["speaker-summary", "llm_processing", "TRANSCRIBED", "anything", ""].map(phaseOfStatus)).toEqual([
      "polish", "polish", "text_convention", "audio_cleaning", "audio_cleaning",
    ]);
    expect(stepLabel("my-own-step")).toBe("my own step");
    expect(pipelineStatusBadge({ status: "completed" })).toBeNull();
    expect(pipelineFingerprint({ status: "ERROR", stepResults: "[]" })).toBe("|ERROR|2|0|0|j");
    expect(pipelineFingerprint({ status: "x" }, 41.6)).toBe("audio_cleaning|x|0|0|0|j42");
  });

  it("sums the meta line", () => {
    const t = { duration: 119.7, stepResults: JSON.stringify([{ executionTime: 400 }, { executionTime: 300 }]), totalAiCostUsd: 0.01234 };
    expect(transcriptMetaLine(t)).toBe("audio 2:00 · steps 0.7s wall · AI $0.012");
    expect(transcriptMetaLine({})).toBeNull();
  });
});

describe("peak sources", () => {
  it.each([
    [{ channelFiles: JSON.stringify({ all: "file:///x/mix.wav" }), fileUrl: "/x/a.trm" }, "/x/mix.wav"],
    [{ channelFiles: "{bad", fileUrl: "/x/a.trm" }, null],
    [{ channelFiles: { channel_paths: ["", " /c/0.MP3 "] } }, "/c/0.MP3"],
    [{ fileUrl: "/x/a.trm", sourceFilePath: "/x/a.m4a" }, "/x/a.m4a"],
  ])("parseChannelFiles(%j)", (t, path) => {
    expect(parseChannelFiles(t)).toBe(path);
  });

  it.each([
    [{ bins: 1000, duration: 5, min: new Array(999).fill(0), max: new Array(999).fill(0) }, false],
    [{ bins: 0, duration: 5, min: [0, 0], max: [0, 0] }, true],
    [{ duration: 0, min: [0, 0], max: [0, 0] }, false],
    [{ duration: 5, min: [0], max: [0] }, false],
  ])("isUsableStoredPeaks %#", (peaks, usable) => {
    expect(isUsableStoredPeaks(peaks)).toBe(usable);
  });
});
