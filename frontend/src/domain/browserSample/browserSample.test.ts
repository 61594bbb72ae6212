// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { buildSampleTranscript, isSampleTranscriptId, SAMPLE_PEAK_BINS, sampleAudioUrl, sampleLanePeaks, sampleMixPeaks } from "./browserSample";

describe("the sample transcript", () => {
  it("recognises only its own id", () => {
    expect([isSampleTranscriptId(""), isSampleTranscriptId(null), isSampleTranscriptId("__qeb_browser_sample__")]).toEqual([false, false, true]);
  });

  it("has lanes within 0.02–1 and a mix that covers every lane", () => {
    const lanes = [0, 1, 2, 3].map((k) => sampleLanePeaks(k));
    expect(Math.sin(1.7 * 0) * 0.35 + 0.04).toBeCloseTo(0.04);
    expect(lanes[0]!.max[0]).toBeCloseTo(0.1, 12);
    for (const lane of lanes) for (const a of lane.max) expect(a >= 0.02 && a <= 1).toBe(true);
    const mix = sampleMixPeaks();
    expect(mix.bins).toBe(SAMPLE_PEAK_BINS);
    for (let c = 0; c < mix.bins; c++) {
      const widest = Math.max(...lanes.map((l) => l.max[c]!));
      expect(mix.max[c]).toBe(widest);
      expect(mix.min[c]).toBe(-widest);
    }
  });

  it("builds the same record each time but for its times, on the page's origin", () => {
    const a = buildSampleTranscript();
    const b = { ...buildSampleTranscript(), createdAt: a.createdAt, completedAt: a.completedAt };
    expect(b).toEqual(a);
    expect(a).toMatchObject({ status: "COMPLETED", fullText: "Browser sample four channels waveforms overlay", wordCountFinal: 6 });
    expect(sampleAudioUrl()).toBe(`${window.location.origin}/proofreader-sample.mp3`);
    expect(Object.keys(JSON.parse(a.channelPeaksJson))).toEqual(["0", "1", "2", "3"]);
  });
});
