import { afterEach, describe, expect, it } from "vitest";
import { setPipelineInvoke } from "../invoke.ts";
import { createStepInput } from "../shapes/envelopes.ts";
import type { ChannelSplitOutput, WordJson } from "../shapes/types.ts";
import { installFakeBackend } from "../testing/fakeBackend.ts";
import { installFakeInvoke } from "../testing/fakeInvoke.ts";
import { ChannelBasedSpeakerAssignmentStep, ChannelVolumeAnalysisStep, type ChannelVolumeSeries } from "./channel.ts";

afterEach(() => setPipelineInvoke(null));

const word = (start: number, end: number, speaker = "SPEAKER_00"): WordJson => ({ start, end, word: "w", speaker });
const split = (channelPaths: string[]): ChannelSplitOutput => ({ allMixPath: "/m.mp3", channelPaths, probe: null });

describe("computeOvertalkRegions", () => {
  const step = new ChannelVolumeAnalysisStep();
  const series = (loud: number[]): ChannelVolumeSeries[] =>
    [0, 1, 2, 3].map((ch) => ({ ch, rms: Array.from({ length: 200 }, (_, i) => ((ch === 1 || ch === 3) && loud.includes(i) ? 0.5 : 0.01)) }));

  it.each([
    ["one run of bins 10–12", [10, 11, 12], [{ start: 5, end: 6.5, channels: [1, 3] }]],
    ["bins 10 and 12 only", [10, 12], [{ start: 5, end: 5.5, channels: [1, 3] }, { start: 6, end: 6.5, channels: [1, 3] }]],
    ["no overtalk", [], []],
  ])("%s", (_label, loud, expected) => {
    expect(step.computeOvertalkRegions(series(loud), 100)).toEqual(expected);
  });
});

describe("ChannelVolumeAnalysisStep", () => {
  it("stitches chunks onto one uniform grid placed by the chunks' real durations", async () => {
    // Channel 1 is loud from 950 s to 1000 s, in the short last chunk.
    const loudLate = (t: number) => (t >= 950 ? 0.8 : 0.01);
    const be = installFakeBackend({
      "/c/ch0_000.mp3": { duration: 900, channels: 1 },
      "/c/ch0_001.mp3": { duration: 100, channels: 1 },
      "/c/ch1_000.mp3": { duration: 900, channels: 1, level: (t) => loudLate(t) },
      "/c/ch1_001.mp3": { duration: 100, channels: 1, level: (t) => loudLate(900 + t) },
    });
    const meta = {
      channelChunkPaths: [["/c/ch0_000.mp3", "/c/ch0_001.mp3"], ["/c/ch1_000.mp3", "/c/ch1_001.mp3"], "junk"],
      totalDurationSec: 1000,
    };
    const out = await new ChannelVolumeAnalysisStep().run(
      createStepInput(split(["/c/ch0_000.mp3", "/c/ch1_000.mp3"]), { executionId: "t1", metadata: meta }),
    );
    expect(out.success).toBe(true);
    const stored = JSON.parse(be.rows.get("t1")!.channelVolumeData as string) as ChannelVolumeSeries[];
    expect(stored.map((s) => s.ch)).toEqual([0, 1]);
    const rms = stored[1].rms;
    // 4.5 s bins from the first chunk: 222 bins of equal width over 1000 s.
    expect(rms).toHaveLength(222);
    const width = 1000 / rms.length;
    rms.forEach((v, j) => {
      const mid = (j + 0.5) * width;
      expect(v > 0.5, `bin ${j} at ${mid.toFixed(1)} s`).toBe(mid >= 950);
    });
    expect(out.metadata).toMatchObject({ channelCount: 2, durationSec: 1000 });
    expect(be.fake.callsOf("compute_waveform_peaks_for_channel")[0]).toEqual({ filePath: "/c/ch0_000.mp3", channelIndex: 0, maxBins: 200 });
    expect(JSON.parse(be.rows.get("t1")!.overtalkRegions as string)).toEqual([]);
  });

  it("keeps equal chunks as they were: 2 chunks of 200 bins give 400 bins", async () => {
    installFakeBackend({ "/a0": { duration: 900, channels: 1 }, "/a1": { duration: 900, channels: 1 } });
    const out = await new ChannelVolumeAnalysisStep().run(
      createStepInput(split(["/a0"]), { metadata: { channelChunkPaths: [["/a0", "/a1"]], totalDurationSec: 1800 } }),
    );
    expect((out.metadata!.channelVolumeData as ChannelVolumeSeries[])[0].rms).toHaveLength(400);
  });

  it("leaves mix stand-in channels out of overtalk but keeps their series", async () => {
    const loud = () => 0.5;
    installFakeBackend({
      "/c0": { duration: 100, channels: 1, level: loud },
      "/c1": { duration: 100, channels: 1 },
      "/mix": { duration: 100, channels: 1, level: loud },
    });
    const run = (standIn?: boolean[]) =>
      new ChannelVolumeAnalysisStep().run(
        createStepInput(split(["/c0", "/c1", "/mix", "/mix"]), { metadata: standIn ? { channelIsMixStandIn: standIn } : {} }),
      );
    const flagged = await run([false, false, true, true]);
    expect(flagged.metadata!.overtalkRegions).toEqual([]);
    expect(flagged.metadata!.channelVolumeData).toHaveLength(4);
    const unflagged = await run();
    expect(unflagged.metadata!.overtalkRegions).toEqual([{ start: 0, end: 100, channels: [0, 2, 3] }]);
  });

  it("succeeds without storing anything when a peak command fails, and skips without channels", async () => {
    const be = installFakeBackend({});
    const out = await new ChannelVolumeAnalysisStep().run(createStepInput(split(["/missing"]), { executionId: "t1" }));
    expect(out.success).toBe(true);
    expect(out.metadata).toEqual({ channelVolumeData: [], overtalkRegions: [], error: "No such file or directory: /missing" });
    expect(be.fake.callsOf("update_transcript_channel_volume_data")).toHaveLength(0);
    const none = await new ChannelVolumeAnalysisStep().run(createStepInput(split([]), { executionId: "t1" }));
    expect(none.metadata).toEqual({ channelVolumeData: [], overtalkRegions: [] });
  });
});

describe("ChannelBasedSpeakerAssignmentStep", () => {
  const stored = (series: unknown) =>
    installFakeInvoke({ get_transcript: () => ({ id: "t1", channelVolumeData: typeof series === "string" ? series : JSON.stringify(series) }) });
  const run = (words: WordJson[], metadata: Record<string, unknown> = {}, executionId: string | undefined = "t1") =>
    new ChannelBasedSpeakerAssignmentStep().run(createStepInput(words, { executionId, metadata }));

  it("labels each word with the loudest channel at its midpoint", async () => {
    stored([
      { ch: 0, rms: Array.from({ length: 200 }, (_, i) => (i < 100 ? 0.9 : 0.1)) },
      { ch: 2, rms: Array.from({ length: 200 }, (_, i) => (i < 100 ? 0.1 : 0.9)) },
    ]);
    const out = await run([word(10, 11), word(150, 151)], { totalDurationSec: 200 });
    expect(out.data.map((w) => [w.speaker, w.channel])).toEqual([["CHANNEL_0", 0], ["CHANNEL_2", 2]]);
    expect(out.metadata).toEqual({ channelCount: 2, wordCount: 2, speakerDistribution: { CHANNEL_0: 1, CHANNEL_2: 1 } });
  });

  it("maps time by the recording's duration, not by the last word's end", async () => {
    // Recording 1000 s, last word ends at 600 s: a word at 299–301 s is in bin 60.
    const rms = Array.from({ length: 200 }, (_, i) => (i === 60 ? 0.9 : 0));
    stored([{ ch: 0, rms: Array(200).fill(0.1) }, { ch: 1, rms }]);
    const words = [word(299, 301), word(599, 600)];
    expect((await run(words, { durationSec: 1000 })).data[0].speaker).toBe("CHANNEL_1");
    const step = new ChannelBasedSpeakerAssignmentStep();
    expect(step.estimateDuration(words, {})).toBe(600);
    expect(step.estimateDuration([], {})).toBe(1);
    // Without a known duration the last word's end is used: 59–61 s of 120 s is bin 100.
    const bin100 = Array.from({ length: 200 }, (_, i) => (i === 100 ? 0.9 : 0));
    stored([{ ch: 3, rms: bin100 }]);
    expect((await run([word(59, 61), word(119, 120)])).data[0].speaker).toBe("CHANNEL_3");
  });

  it("gives CHANNEL_0 in silence, with a vector of at least four channels", async () => {
    stored([{ ch: 0, rms: [0, 0] }, { ch: 1, rms: [0, 0] }]);
    expect((await run([word(0, 1)])).data[0]).toMatchObject({ speaker: "CHANNEL_0", channel: 0 });
  });

  it.each([
    ["no transcript id", undefined, "", "no transcript id"],
    ["no stored series", null, "t1", "no channel volume data"],
    ["an empty list", [], "t1", "empty channel volume data"],
    ["stored text that is not a list", { ch: 0 }, "t1", "stored channelVolumeData is not a list"],
    ["stored text that is not JSON", "{oops", "t1", undefined],
  ])("passes the words on unchanged with %s", async (_label, series, executionId, reason) => {
    if (series === null) installFakeInvoke({ get_transcript: () => ({ id: "t1", channelVolumeData: null }) });
    else stored(series);
    const words = [word(0, 1, "SPEAKER_07")];
    const out = await run(words, {}, executionId);
    expect(out.success).toBe(true);
    expect(out.data).toEqual(words);
    expect(out.metadata!.skipped).toBe(true);
    if (reason) expect(out.metadata!.reason).toBe(reason);
  });
});
