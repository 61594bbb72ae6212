import { describe, expect, it } from "vitest";
import { newChannelEntry } from "../channelConfig";
import {
  FLAT_ENVELOPE_NOTE,
  activeChannelAtTime,
  argmaxWithGap,
  buildPeakDiagnostics,
  normalizeRelativeRms,
  summarizePeaks,
  type PeakDiagnosticsInput,
} from "./peakDiagnostics";

const peaks = (level: number) => ({ min: [-level, -level], max: [level, level], duration: 2 });

function input(over: Partial<PeakDiagnosticsInput>): PeakDiagnosticsInput {
  return {
    hasMultiChannel: true,
    channelConfig: [0, 1, 2].map((i) => newChannelEntry(i, `/s/ch${i + 1}.mp3`)),
    precomputedByChannel: {},
    fetchedChannelPeaks: {},
    mergedPeaksByChannel: {},
    peakFetchByChannel: {},
    channelPeakLayers: null,
    now: () => new Date("2024-05-01T10:00:00Z"),
    ...over,
  };
}

describe("peak diagnostics", () => {
  it.each([
    [[0, 0, 0], [0, 0, 0]],
    [[0.2, 0.1], [0.999995, 0.4999975]],
    [[], []],
  ])("normalizeRelativeRms(%o)", (levels, expected) => {
    normalizeRelativeRms(levels).forEach((v, i) => expect(v).toBeCloseTo(expected[i]!, 6));
  });

  it.each([
    [[0.5, 0.5], { winner: 0, margin: 0 }],
    [[0.9], { winner: 0, margin: 0.9 }],
    [[], null],
  ])("argmaxWithGap(%o)", (levels, expected) => {
    expect(argmaxWithGap(levels)).toEqual(expected);
  });

  it.each([
    ["the last bin at the very end", 10, 1],
    ["the first bin at the start", 0, 0],
    ["nothing for a non-finite time", Number.NaN, null],
  ])("activeChannelAtTime: %s", (_name, time, expected) => {
    const series = [
      { ch: 0, rms: [0.9, 0.1] },
      { ch: 1, rms: [0.1, 0.8] },
    ];
    expect(activeChannelAtTime(series, time, 10)).toBe(expected);
  });

  it("summarizes an envelope", () => {
    expect(summarizePeaks({ min: [-0.5, -0.1], max: [0.4, 0.2], duration: 2 })).toEqual({
      bins: 2,
      durationSec: 2,
      minOfMinArray: -0.5,
      maxOfMaxArray: 0.4,
      meanHalfEnvelope: expect.closeTo(0.3, 9),
      firstBin: { min: -0.5, max: 0.4 },
      midBin: { min: -0.1, max: 0.2 },
    });
    expect(summarizePeaks({ min: [], max: [], duration: 2 })).toBeNull();
  });

  it("says where each channel's peaks came from", () => {
    const report = buildPeakDiagnostics(
      input({
        transcriptId: "t1",
        precomputedByChannel: { 0: peaks(0.5) },
        fetchedChannelPeaks: { 1: peaks(0.4) },
        mergedPeaksByChannel: { 0: peaks(0.5), 1: peaks(0.4) },
        peakFetchByChannel: { 0: { ok: false, error: "Decoder: x" }, 2: { ok: false, error: "decode returned no bins" } },
      }),
    );
    expect(report.channels.map((c) => [c.peakSource, c.peakFetch, c.peaks?.meanHalfEnvelope ?? null])).toEqual([
      ["precomputed_db", { ok: false, error: "Decoder: x" }, 0.5],
      ["client_fetch", null, 0.4],
      ["none", { ok: false, error: "decode returned no bins" }, null],
    ]);
    expect(report.capturedAtIso).toBe("2024-05-01T10:00:00.000Z");
    expect(report.notes).toEqual([]);
  });

  it.each([
    ["a flat channel beside a loud one", { 0: peaks(0), 1: peaks(0.5) }, { 0: peaks(0), 1: peaks(0.5) }, [FLAT_ENVELOPE_NOTE]],
    ["a channel without peaks never counts as flat", {}, { 1: peaks(0.5) }, []],
  ])("notes %s", (_name, precomputed, merged, notes) => {
    const report = buildPeakDiagnostics(input({ precomputedByChannel: precomputed, mergedPeaksByChannel: merged }));
    expect(report.notes).toEqual(notes);
  });

  it("names the decode channel the fetch uses", () => {
    const report = buildPeakDiagnostics(
      input({ channelConfig: [newChannelEntry(2, "/rec/a.TRM"), newChannelEntry(3, "/s/ch4.mp3")] }),
    );
    expect(report.channels.map((c) => c.ipcDecodeChannelIndexUsed)).toEqual([2, 0]);
  });
});
