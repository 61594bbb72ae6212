import { afterEach, describe, expect, it, vi } from "vitest";
import { setPipelineInvoke } from "../invoke.ts";
import { createStepInput } from "../shapes/envelopes.ts";
import type { AudioLocation, ChannelChunkManifest, ChannelSplitOutput } from "../shapes/types.ts";
import { consoleLines } from "../testing/console.ts";
import { installFakeBackend } from "../testing/fakeBackend.ts";
import { installFakeInvoke } from "../testing/fakeInvoke.ts";
import {
  ActivityToAudioLocationAdapter,
  ActivityToAudioLocationFullAdapter,
  AudioToMp3Step,
  ChannelSplitToAudioLocationAdapter,
  ChannelSplitToAudioLocationFullAdapter,
  ChunkManifestToChannelSplitAdapter,
  chunkRows,
  MultiTrmChannelChunkerStep,
  TrmFourChannelSplitStep,
  withoutTailSliver,
} from "./audio.ts";
import { mapBounded } from "./util.ts";

const loc = (filePath: string): AudioLocation => ({
  filePath,
  fileName: filePath.split("/").pop()!,
  fileSize: 1,
  format: "mp3",
});

afterEach(() => {
  vi.useRealTimers();
  setPipelineInvoke(null);
});

/** Runs a promise to its end while advancing fake timers. */
async function settle<T>(p: Promise<T>): Promise<T> {
  let done = false;
  p.finally(() => (done = true)).catch(() => {});
  while (!done) await vi.advanceTimersByTimeAsync(250);
  return p;
}

describe("mapBounded", () => {
  it("keeps list order, caps calls in flight and fails on the first failure", async () => {
    let now = 0;
    let max = 0;
    const out = await mapBounded([30, 10, 20, 5, 1], 2, async (ms, i) => {
      now++;
      max = Math.max(max, now);
      await new Promise((r) => setTimeout(r, ms));
      now--;
      return i;
    });
    expect(out).toEqual([0, 1, 2, 3, 4]);
    expect(max).toBe(2);
    await expect(mapBounded([1, 2, 3], 3, async (n) => {
      if (n === 2) throw "boom";
      return n;
    })).rejects.toBe("boom");
    expect(await mapBounded([], 3, async () => 1)).toEqual([]);
  });
});

describe("AudioToMp3Step", () => {
  it("passes one file through unchanged without a job, storing it as the file URL", async () => {
    const fake = installFakeInvoke({ update_transcript_file_url: () => null });
    const file = loc("/in/a.trm");
    const out = await new AudioToMp3Step().run(createStepInput([file], { executionId: "t1" }));
    expect(out.success).toBe(true);
    expect(out.data).toBe(file);
    expect(out.metadata).toEqual({ inputFileCount: 1, passThrough: true });
    expect(fake.callsOf("start_audio_prep_job")).toHaveLength(0);
    expect(fake.callsOf("update_transcript_file_url")).toEqual([{ id: "t1", fileUrl: "/in/a.trm" }]);
    expect(consoleLines()).toContain(
      "[audio-to-mp3] Single TRM: passing through (no convert). 4ch split will run on TRM and produce combined MP3 + 4 channels.",
    );
  });

  it("runs one job for several files, writing progress only on change and echoing each log line once", async () => {
    vi.useFakeTimers();
    const answers = [
      { status: "running", stage: "converting", progressPercent: 10.2, logs: ["a"] },
      { status: "running", stage: "converting", progressPercent: 10.4, logs: ["a", "b"] },
      { status: "running", stage: "joining", progressPercent: 60, logs: ["a", "b", "c"] },
      { status: "completed", stage: "done", progressPercent: 100, logs: ["a", "b", "c"], result: { file_path: "/out/joined.mp3", file_size: 42 } },
    ];
    const fake = installFakeInvoke({
      start_audio_prep_job: () => ({ jobId: "j1" }),
      get_audio_prep_job: () => answers.shift(),
      update_transcript_step_results: () => null,
      update_transcript_file_url: () => null,
    });
    const step = new AudioToMp3Step({ id: "adhoc_audio-to-mp3_0" });
    const out = await settle(step.run(createStepInput([loc("/in/b.mp3"), loc("/in/a.m4a")], { executionId: "t1" })));
    expect(out.success).toBe(true);
    expect(fake.callsOf("start_audio_prep_job")).toEqual([{ filePaths: ["/in/b.mp3", "/in/a.m4a"], transcriptId: "t1" }]);
    const writes = fake.callsOf("update_transcript_step_results").map((a) => JSON.parse(a.stepResults as string));
    expect(writes.map((w) => [w[0].stepId, w[0].metadata.prepStage, w[0].metadata.prepProgressPercent, w[0].metadata.running])).toEqual([
      ["adhoc_audio-to-mp3_0", "converting", 10, true],
      ["adhoc_audio-to-mp3_0", "joining", 60, true],
      ["adhoc_audio-to-mp3_0", "done", 100, false],
    ]);
    expect(writes[0][0]).not.toHaveProperty("success");
    expect(consoleLines().filter((l) => l.startsWith("[audio-to-mp3][job:j1]"))).toEqual([
      "[audio-to-mp3][job:j1] a",
      "[audio-to-mp3][job:j1] b",
      "[audio-to-mp3][job:j1] c",
    ]);
    expect(out.data).toMatchObject({ filePath: "/out/joined.mp3", fileName: "joined.mp3", fileSize: 42, format: "mp3" });
    expect(out.metadata).toEqual({ inputFileCount: 2, outputFormat: "mp3" });
    expect(fake.callsOf("update_transcript_file_url")).toEqual([{ id: "t1", fileUrl: "/out/joined.mp3" }]);
  });

  it.each([
    [{ status: "completed", stage: "done", result: {} }, "audio prep job completed without result path"],
    [{ status: "failed", stage: "converting" }, "audio prep failed at stage: converting"],
    [{ status: "failed", stage: "joining", error: "Failed to stat file: /in/b.mp3" }, "Failed to stat file: /in/b.mp3"],
  ])("a job ending %j fails with %s, handing on the first input", async (answer, error) => {
    installFakeInvoke({
      start_audio_prep_job: () => ({ jobId: "j" }),
      get_audio_prep_job: () => answer,
      update_transcript_step_results: () => null,
    });
    const first = loc("/in/a.mp3");
    const out = await new AudioToMp3Step().run(createStepInput([first, loc("/in/b.mp3")], { executionId: "t1" }));
    expect(out).toMatchObject({ success: false, error, data: first, metadata: { inputFileCount: 2, failed: true } });
  });
});

describe("TrmFourChannelSplitStep", () => {
  it("splits a TRM and reports the split's paths and probe", async () => {
    const be = installFakeBackend({ "/in/a.trm": { duration: 1234.5, channels: 4 } });
    const out = await new TrmFourChannelSplitStep().run(createStepInput(loc("/in/a.trm"), { executionId: " t1 " }));
    expect(out.success).toBe(true);
    expect(out.data.allMixPath).toBe("/split/a/all_mix.mp3");
    expect(out.data.channelPaths).toHaveLength(4);
    expect(out.metadata).toMatchObject({ channelCount: 4, outputDir: "/split/a", duration: 1234.5, primaryChannel: 1, channelWavPaths: [] });
    expect(be.fake.callsOf("split_audio_channels")[0]).toEqual({ filePath: "/in/a.trm", transcriptId: "t1" });
  });

  it("fails with the command's text and hands on the input path when the probe fails", async () => {
    installFakeBackend({});
    const out = await new TrmFourChannelSplitStep().run(createStepInput(loc("/in/missing.trm")));
    expect(out).toMatchObject({ success: false, error: "No such file or directory: /in/missing.trm" });
    expect(out.data).toEqual({ allMixPath: "/in/missing.trm", channelPaths: [], probe: null });
  });
});

describe("MultiTrmChannelChunkerStep", () => {
  const run = (data: Array<AudioLocation | string>, executionId: string | undefined = "t1") =>
    new MultiTrmChannelChunkerStep().run(createStepInput(data, { executionId }));

  it("takes TRMs in code-unit order, ignores other files, and keeps to 3 probes and 2 splits at once", async () => {
    const files: Record<string, { duration: number; channels: number }> = { "/in/c.mp3": { duration: 10, channels: 1 } };
    const names = ["b.TRM", "a.trm", "e.trm", "d.trm", "f.trm", "B.trm"];
    for (const n of names) files[`/in/${n}`] = { duration: 600, channels: 4 };
    const be = installFakeBackend(files);
    const out = await run([...names.map((n) => `/in/${n}`), loc("/in/c.mp3")]);
    expect(out.success).toBe(true);
    expect(consoleLines()).toContain("[multi-trm-channel-chunker] Input: 6 TRM, 0 generic audio path(s)");
    expect(be.fake.callsOf("split_audio_channels").map((a) => a.filePath)).toEqual(
      ["/in/B.trm", "/in/a.trm", "/in/b.TRM", "/in/d.trm", "/in/e.trm", "/in/f.trm"],
    );
    expect(be.fake.callsOf("ffprobe_audio").map((a) => a.filePath)).not.toContain("/in/c.mp3");
    expect(be.probes.max).toBe(3);
    expect(be.splits.max).toBe(2);
    // 6 × 600 s joined and cut at 900 s.
    expect(out.data.totalDurationSec).toBe(3600);
    expect(out.data.mixChunkPaths).toHaveLength(4);
    expect(out.data.channelChunkPaths.map((c) => c.length)).toEqual([4, 4, 4, 4]);
    expect(out.metadata).toMatchObject({ trmCount: 6, genericFileCount: 0, mixChunkCount: 4, channelChunkCounts: [4, 4, 4, 4] });
  });

  it("fills missing channel lists with the mix, marking them as stand-ins", async () => {
    const be = installFakeBackend({ "/in/a.trm": { duration: 100, channels: 2 } });
    const out = await run(["/in/a.trm"]);
    const segmented = be.fake.callsOf("segment_audio_file").map((a) => a.filePath);
    expect(segmented).toEqual(["/split/a/all_mix.mp3", "/split/a/ch1.mp3", "/split/a/ch2.mp3", "/split/a/all_mix.mp3", "/split/a/all_mix.mp3"]);
    expect(out.metadata?.channelIsMixStandIn).toEqual([false, false, true, true]);
  });

  it("saves rows of 900 s, mix first, the last row ending at the total", async () => {
    const be = installFakeBackend({ "/in/x.wav": { duration: 2000, channels: 1 } });
    const out = await run([loc("/in/x.wav")]);
    expect(out.success).toBe(true);
    const rows = be.savedChunks.get("t1")!;
    const mix = rows.filter((r) => r.channelIndex === -1);
    expect(mix.map((r) => [r.chunkIndex, r.globalStartSec, r.globalEndSec, r.durationSec, r.sourceFile])).toEqual([
      [0, 0, 900, 900, null],
      [1, 900, 1800, 900, null],
      [2, 1800, 2000, 200, null],
    ]);
    expect(rows.map((r) => r.channelIndex)).toEqual([-1, -1, -1, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3]);
    // A mono generic file: channel 0 is real, the other three repeat the mix.
    expect(out.metadata?.channelIsMixStandIn).toEqual([false, true, true, true]);
  });

  it("drops a padding sliver left when the length is a whole number of chunks", () => {
    expect(withoutTailSliver(["a", "b", "c"], 1800.144)).toEqual(["a", "b"]);
    expect(withoutTailSliver(["a", "b", "c"], 1801.5)).toEqual(["a", "b", "c"]);
    expect(withoutTailSliver(["a", "b", "c"], 0)).toEqual(["a", "b", "c"]);
    expect(withoutTailSliver(["a"], 0.5)).toEqual(["a"]);
  });

  it("never writes a negative chunk length when the total is unknown", () => {
    expect(chunkRows(["a", "b"], -1, 0).map((r) => [r.globalStartSec, r.globalEndSec, r.durationSec])).toEqual([
      [0, 900, 900],
      [900, 1800, 900],
    ]);
    // A stray tail piece past the probed total gets zero length, not a negative one.
    expect(chunkRows(["a", "b", "c"], 0, 1799.5).map((r) => r.durationSec)).toEqual([900, 899.5, 0]);
  });

  it.each([
    ["no usable files", ["/in/notes.txt"], {}, "No TRM or supported audio files provided"],
    ["a zero-length TRM", ["/in/empty.trm"], { "/in/empty.trm": { duration: 0, channels: 4 } }, "ffprobe failed: /in/empty.trm: Invalid data found when processing input"],
    ["an unreadable TRM", ["/in/gone.trm"], {}, "No such file or directory: /in/gone.trm"],
  ])("fails clearly on %s with an empty manifest and saves nothing", async (_label, input, files, error) => {
    const be = installFakeBackend(files);
    const out = await run(input);
    expect(out).toMatchObject({ success: false, error });
    expect(out.data).toEqual({ totalDurationSec: 0, mixChunkPaths: [], channelChunkPaths: [[], [], [], []], transcriptId: "t1" });
    expect(be.fake.callsOf("save_audio_chunks")).toHaveLength(0);
  });

  it("fails when a generic split has no mix, and when a split fails", async () => {
    const be = installFakeBackend({ "/in/x.mp3": { duration: 10, channels: 1 }, "/in/y.trm": { duration: 10, channels: 4 } });
    be.fake.on("split_audio_channels", () => ({ channels: [] }));
    expect((await run(["/in/x.mp3"])).error).toBe("split_audio_channels returned no combined mix path");
    be.fake.on("split_audio_channels", () => {
      throw "ffmpeg exited with Some(1)";
    });
    expect((await run(["/in/y.trm"])).error).toBe("ffmpeg exited with Some(1)");
  });

  it("goes on with a warning when the chunk rows cannot be saved", async () => {
    const be = installFakeBackend({ "/in/x.mp3": { duration: 10, channels: 1 } });
    be.fake.on("save_audio_chunks", () => {
      throw "database is locked";
    });
    const out = await run(["/in/x.mp3"]);
    expect(out.success).toBe(true);
    expect(consoleLines("warn")).toContain("[multi-trm-channel-chunker] save_audio_chunks failed (non-fatal):");
  });
});

describe("adapters", () => {
  const manifest: ChannelChunkManifest = {
    totalDurationSec: 1234.5,
    mixChunkPaths: ["/c/mix_000.mp3", "/c/mix_001.mp3"],
    channelChunkPaths: [["/c/a_000.mp3"], [], ["/c/c_000.mp3"], ["/c/d_000.mp3"]],
    transcriptId: "t1",
  };

  it("turns a manifest into a split of first chunks and hands the chunk lists on", async () => {
    const out = await new ChunkManifestToChannelSplitAdapter().run(createStepInput(manifest));
    expect(out.data).toEqual({
      allMixPath: "/c/mix_000.mp3",
      channelPaths: ["/c/a_000.mp3", "", "/c/c_000.mp3", "/c/d_000.mp3"],
      probe: { format: { duration: 1234.5 } },
    });
    expect(out.metadata).toEqual({ totalDurationSec: 1234.5, mixChunkPaths: manifest.mixChunkPaths, channelChunkPaths: manifest.channelChunkPaths, transcriptId: "t1" });
    const empty = await new ChunkManifestToChannelSplitAdapter().run(createStepInput({ ...manifest, mixChunkPaths: [] }));
    expect(empty.data.allMixPath).toBe("");
  });

  it("plain and full split adapters differ only in duration and metadata", async () => {
    const split: ChannelSplitOutput = { allMixPath: "/c/mix_000.mp3", channelPaths: ["/c/a.mp3"], probe: { format: { duration: 1234.5 } } };
    const plain = await new ChannelSplitToAudioLocationAdapter().run(createStepInput(split));
    const full = await new ChannelSplitToAudioLocationFullAdapter().run(createStepInput(split));
    expect(plain.data).toMatchObject({ filePath: "/c/mix_000.mp3", fileName: "mix_000.mp3", fileSize: 0, format: "mp3" });
    expect(plain.data.duration).toBeUndefined();
    expect(plain.metadata).toEqual({ audioFilePath: "/c/mix_000.mp3" });
    expect(full.data.duration).toBe(1234.5);
    expect(full.metadata).toEqual({ audioFilePath: "/c/mix_000.mp3", channelFiles: { allMixPath: "/c/mix_000.mp3", channelPaths: ["/c/a.mp3"] }, probe: split.probe });
    expect(new ChannelSplitToAudioLocationAdapter().dependsOn).toEqual(["chunk-manifest-to-channel-split-adapter"]);
    expect(new ChannelSplitToAudioLocationFullAdapter().dependsOn).toBeUndefined();
  });

  it.each([ActivityToAudioLocationAdapter, ActivityToAudioLocationFullAdapter])("%o wraps audioFilePath or fails without it", async (Adapter) => {
    const activity = { firstSpeechStart: 0, activityIntervals: [], silencePeriods: [] };
    const ok = await new Adapter().run(createStepInput(activity, { metadata: { audioFilePath: "/c/mix.wav" } }));
    expect(ok.data).toMatchObject({ filePath: "/c/mix.wav", format: "wav", metadata: { activityAnalysis: activity } });
    await expect(new Adapter().run(createStepInput(activity, { metadata: {} }))).rejects.toThrow("Audio file path not found in metadata");
  });
});
