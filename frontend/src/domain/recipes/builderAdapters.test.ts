import { createStepInput, type AudioLocation, type ChannelSplitOutput, type WordJson } from "@qeb/pipeline";
import { describe, expect, it, vi } from "vitest";
import { ChannelSplitToAudioAdapter, MergeWordJsonArraysAdapter, TakeFirstFileAdapter } from "./builderAdapters";

// Step outputs echo to the console; keep test output quiet.
vi.spyOn(console, "log").mockImplementation(() => {});
vi.spyOn(console, "error").mockImplementation(() => {});

const split = (allMixPath: string, channelPaths: string[]): ChannelSplitOutput => ({ allMixPath, channelPaths, probe: { format: { duration: "3" } } });

describe("TakeFirstFileAdapter", () => {
  it("hands on the first file, and fails on an empty list", async () => {
    const a = { filePath: "/a.mp3" } as AudioLocation;
    const ok = await new TakeFirstFileAdapter().run(createStepInput([a, { filePath: "/b.mp3" } as AudioLocation]));
    expect(ok).toMatchObject({ success: true, data: a });
    const empty = await new TakeFirstFileAdapter().run(createStepInput([]));
    expect(empty).toMatchObject({ success: false, error: "No audio files in array" });
  });
});

describe("ChannelSplitToAudioAdapter", () => {
  it.each<[string, number | undefined, ChannelSplitOutput, string, string]>([
    ["the mix", undefined, split("/w/trm_split/mix.mp3", ["/w/c1.mp3"]), "/w/trm_split/mix.mp3", "mix.mp3"],
    ["channel 2", 1, split("/w/mix.mp3", ["/w/c1.mp3", "/w/c2.mp3"]), "/w/c2.mp3", "c2.mp3"],
    ["channel 4 of a two-channel split: the mix", 3, split("/w/mix.mp3", ["/w/c1.mp3", "/w/c2.mp3"]), "/w/mix.mp3", "mix.mp3"],
    ["an empty channel path: the mix", 0, split("/w/mix.mp3", [""]), "/w/mix.mp3", "mix.mp3"],
    ["a Windows path", undefined, split("C:\\a\\b.mp3", []), "C:\\a\\b.mp3", "b.mp3"],
    ["a path ending in a separator", 1, split("/w/", []), "/w/", "channel-2.mp3"],
    ["no path for the mix", undefined, split("", []), "", "mixed.mp3"],
  ])("%s", async (_name, index, input, filePath, fileName) => {
    const out = await new ChannelSplitToAudioAdapter(index).run(createStepInput(input));
    expect(out.success).toBe(true);
    expect(out.data).toMatchObject({ filePath, fileName, fileSize: 0, format: "mp3" });
    expect(out.data.metadata).toEqual({
      channels: input.channelPaths,
      probe: input.probe,
      ...(index === undefined ? {} : { channelIndex: index }),
    });
  });

  it("is named after its channel", () => {
    expect([new ChannelSplitToAudioAdapter().name, new ChannelSplitToAudioAdapter(0).name]).toEqual(["Use combined mix (adapter)", "Use channel 1 (adapter)"]);
  });
});

describe("MergeWordJsonArraysAdapter", () => {
  it("joins the lists and sorts by start, then end, keeping the order of equal words", async () => {
    const w = (word: string, start: number, end: number) => ({ word, start, end }) as WordJson;
    const out = await new MergeWordJsonArraysAdapter().run(
      createStepInput([
        [w("c", 2, 3), w("a1", 0, 1)],
        [w("a2", 0, 1), w("b", 0, 0.5)],
      ]),
    );
    expect(out.data.map((x) => x.word)).toEqual(["b", "a1", "a2", "c"]);
    expect(out).toMatchObject({ success: true, processingTime: 0, metadata: { sourceCount: 2, wordCount: 4 } });
  });
});
