import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeRunnerBackend } from "@/test/fakeRunnerBackend";
import { importWithSubtitles, NO_DATA_FILE_MESSAGE, openWithAdjacentData, subtitleFormatOf } from "./importFlows";

let backend: ReturnType<typeof fakeRunnerBackend>;
let files: Record<string, string>;
beforeEach(() => {
  backend = fakeRunnerBackend();
  files = {};
  backend.fake.on("read_text_file", (args) => {
    const text = files[String(args.filePath)];
    if (text === undefined) throw `Failed to read file: No such file or directory`;
    return text;
  });
  backend.fake.on("read_qeb_data_file", (args) => files[String(args.audioPath).replace(/\.mp3$/, ".qeb.json")] ?? null);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("importWithSubtitles", () => {
  it.each([
    ["/a/clip.VTT", "vtt"],
    ["/a/clip.srt", "srt"],
    ["/a/clip.txt", "srt"],
    ["/a/clip", "srt"],
  ])("%s is read as %s", (path, format) => {
    expect(subtitleFormatOf(path)).toBe(format);
  });

  it("makes a completed transcript whose words are the subtitle's", async () => {
    files["/a/clip.srt"] = "\uFEFF1\r\n00:00:01,000 --> 00:00:03,000\r\nHello big world\r\n";
    const id = await importWithSubtitles(backend.api, "/a/clip.mp3", "/a/clip.srt");
    const row = backend.row(id);
    expect(row).toMatchObject({ status: "COMPLETED", fullText: "Hello big world", wordCountInitial: 3, wordCountFinal: 3 });
    expect(JSON.parse(String(row.rawJson))[2]).toEqual({ start: expect.closeTo(2.333, 3), end: 3, word: "world", isFiller: false, isCorrected: false });
  });

  it("a file without a usable cue gives an empty completed transcript", async () => {
    // Times with a one-digit minute are no WebVTT times; a cue without text is no cue either.
    files["/a/clip.vtt"] = "WEBVTT\n\n0:01.000 --> 0:02.000\nshort minutes\n\n00:03.000 --> 00:04.000\n\n";
    const id = await importWithSubtitles(backend.api, "/a/clip.mp3", "/a/clip.vtt");
    expect(backend.row(id)).toMatchObject({ status: "COMPLETED", rawJson: "[]", wordCountInitial: 0, wordCountFinal: 0 });
  });

  it("an unreadable subtitle file is refused before any transcript exists", async () => {
    backend.fake.on("read_text_file", () => {
      throw "Failed to read file: stream did not contain valid UTF-8";
    });
    await expect(importWithSubtitles(backend.api, "/a/clip.mp3", "/a/clip.srt")).rejects.toThrow(
      "Could not read the subtitle file clip.srt: Failed to read file: stream did not contain valid UTF-8",
    );
    expect(backend.fake.callsOf("process_audio_files")).toEqual([]);
  });

  it("a transcript whose words could not be stored is removed again", async () => {
    files["/a/clip.srt"] = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
    backend.fake.on("update_transcript_status", () => {
      throw "database is locked";
    });
    await expect(importWithSubtitles(backend.api, "/a/clip.mp3", "/a/clip.srt")).rejects.toBe("database is locked");
    expect(backend.rows.size).toBe(0);
  });
});

describe("openWithAdjacentData", () => {
  const sidecar = (data: unknown) => {
    files["/a/clip.qeb.json"] = typeof data === "string" ? data : JSON.stringify(data);
  };
  const words = [{ word: "Yes", start: 0, end: 1 }];

  it.each([
    ["no status", { words }, "COMPLETED"],
    ["a status text", { words, status: "REVIEWING" }, "REVIEWING"],
    ["a status that is not a text", { words, status: 5 }, "COMPLETED"],
  ])("with %s", async (_label, data, status) => {
    sidecar(data);
    const id = await openWithAdjacentData(backend.api, "/a/clip.mp3");
    expect(backend.row(id)).toMatchObject({ status, fullText: "Yes", wordCountFinal: 1 });
  });

  it("words or paragraphs that are not lists count as none", async () => {
    sidecar({ words: { oops: true }, paragraphs: "text" });
    const id = await openWithAdjacentData(backend.api, "/a/clip.mp3");
    expect(backend.row(id)).toMatchObject({ rawJson: "[]", wordCountFinal: 0 });
    expect(backend.fake.callsOf("update_transcript_paragraphs")).toEqual([]);
  });

  it.each([
    ["no data file", null, NO_DATA_FILE_MESSAGE],
    ["a data file that is not JSON", "{nope", "JSON"],
    ["a data file that is not an object", "[1,2]", "does not hold a transcript"],
  ])("%s is refused before any transcript exists", async (_label, text, message) => {
    if (text !== null) sidecar(text);
    await expect(openWithAdjacentData(backend.api, "/a/clip.mp3")).rejects.toThrow(message);
    expect(backend.fake.callsOf("process_audio_files")).toEqual([]);
  });

  it("sends exactly the five review keys and the optional parts that are present", async () => {
    sidecar({
      words,
      paragraphs: [{ speaker: "A", start: 0, end: 1 }],
      checkpoints: [],
      selectionHistory: [{ at: 1 }],
      reviewerStatus: "in_review",
      progressPercent: "half",
      stepResults: [{ stepId: "s" }],
      channelFiles: {},
      activityAnalysis: { silence: [] },
      waveformPeaks: { duration: 2, min: [-1, -0.5, 0], max: [1, 0.5, 0] },
    });
    const id = await openWithAdjacentData(backend.api, "/a/clip.mp3");
    expect(backend.fake.callsOf("update_transcript_review_metadata")).toEqual([
      { id, scheduledStartAt: null, selectionHistoryJson: '[{"at":1}]', checkpointsJson: null, reviewerStatus: "in_review", progressPercent: null },
    ]);
    expect(backend.row(id).paragraphsJson).toBe('[{"speaker":"A","start":0,"end":1}]');
    expect(backend.fake.callsOf("update_transcript_channel_files")).toEqual([]);
    expect(backend.fake.callsOf("save_waveform_peaks")).toEqual([
      { transcriptId: id, bins: 3, duration: 2, peaksMin: "[-1,-0.5,0]", peaksMax: "[1,0.5,0]" },
    ]);
  });

  it("peaks with lists of different lengths are not stored, and a failing optional part does not fail the import", async () => {
    sidecar({ words, waveformPeaks: { bins: 3, min: [0, 0, 0], max: [0, 0] }, stepResults: [{ stepId: "s" }] });
    backend.fake.on("update_transcript_step_results", () => {
      throw "disk full";
    });
    const id = await openWithAdjacentData(backend.api, "/a/clip.mp3");
    expect(backend.row(id).status).toBe("COMPLETED");
    expect(backend.fake.callsOf("save_waveform_peaks")).toEqual([]);
  });
});
