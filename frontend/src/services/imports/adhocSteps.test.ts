// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { adhocStepsStorageKey, appendAdhocStep, loadAdhocSteps } from "./adhocSteps";
import { retranscribeRange, transcribeWavFile } from "./retranscribe";
import * as pipeline from "@/services/pipeline/loadPipeline";

const fields = { title: "Mini Transcribe", description: "Ad-hoc selection transcription", input: { start: 1, end: 2 }, output: {}, metadata: { kind: "mini-transcribe" } };

describe("ad-hoc steps", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["nothing stored", undefined],
    ["a stored value that is not JSON", "{broken"],
    ["a stored value that is not a list", '{"a":1}'],
  ])("with %s, appending gives a list of one", async (_label, stored) => {
    if (stored !== undefined) localStorage.setItem(adhocStepsStorageKey("t1"), stored);
    expect(await loadAdhocSteps("t1")).toEqual([]);
    const entry = await appendAdhocStep("t1", fields);
    expect(entry).toMatchObject({ transcriptId: "t1", status: "PENDING", ...fields });
    expect(entry.id).toMatch(/^adhoc_\d+_[0-9a-z]{5}$/);
    expect(await loadAdhocSteps("t1")).toEqual([entry]);
  });

  it("two appends in one millisecond get different ids", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const a = await appendAdhocStep("t1", fields);
    const b = await appendAdhocStep("t1", fields);
    vi.restoreAllMocks();
    expect(a.id).not.toBe(b.id);
    expect(await loadAdhocSteps("t1")).toHaveLength(2);
  });

  it("a storage that refuses the write rejects", async () => {
    const full = { getItem: () => null, setItem: () => { throw new Error("QuotaExceededError"); } } as unknown as Storage;
    await expect(appendAdhocStep("t1", fields, full)).rejects.toThrow("QuotaExceededError");
  });
});

describe("range re-transcription", () => {
  const run = vi.fn();
  const api = { getFileSize: vi.fn(async () => 0), extractAudioSegment: vi.fn(async () => "/tmp/cut.wav"), deleteFile: vi.fn(async () => {}) };
  beforeEach(() => {
    run.mockReset();
    api.extractAudioSegment.mockClear();
    const real = pipeline.loadPipeline;
    vi.spyOn(pipeline, "loadPipeline").mockImplementation(async () => {
      const mod = await real();
      return { ...mod, WhisperXTranscriptionStep: class { run = run } } as unknown as Awaited<ReturnType<typeof real>>;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [10, 10],
    [12, 8],
  ])("an empty or inverted range (%s–%s) cuts nothing", async (s, e) => {
    expect(await retranscribeRange(api, "/a.mp3", s, e)).toEqual([]);
    expect(api.extractAudioSegment).not.toHaveBeenCalled();
  });

  it("shifts the words onto the recording's time line, from a start clamped at 0", async () => {
    run.mockResolvedValue({ data: [{ word: "a", start: 1.2, end: 1.5 }, { word: "b", start: 2 }], success: true });
    expect(await retranscribeRange(api, "/a.mp3", -5, 3)).toEqual([
      { word: "a", start: 1.2, end: 1.5 },
      { word: "b", start: 2, end: 2 },
    ]);
    expect(api.extractAudioSegment).toHaveBeenCalledWith("/a.mp3", 0, 3);
    expect(api.deleteFile).toHaveBeenCalledWith("/tmp/cut.wav");
    run.mockResolvedValue({ data: [{ word: "a", start: 1.2, end: 1.5 }], success: true });
    const [w] = await retranscribeRange(api, "/a.mp3", 60, 70);
    expect(w!.start).toBeCloseTo(61.2, 9);
    expect(w!.end).toBeCloseTo(61.5, 9);
  });

  it("reports a zero-byte file as one byte and passes the step's error on", async () => {
    run.mockResolvedValue({ data: null, success: false, error: "Replicate token not configured" });
    await expect(transcribeWavFile(api, "/tmp/")).rejects.toThrow("Replicate token not configured");
    const input = run.mock.calls[0]![0] as { data: { fileSize: number; fileName: string; format: string }; executionId: string };
    expect(input.data).toMatchObject({ fileSize: 1, fileName: "channel.wav", format: "wav" });
    expect(input.executionId).toMatch(/^boost_\d+$/);
  });
});
