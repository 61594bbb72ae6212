import { describe, expect, it, vi } from "vitest";
import { getPlayableAudioUrl, type PlayableTranscript } from "./playableAudio";

const files = {
  filePathToUrl: async (p: string) => `http://fs${p}`,
  filePathToBlobUrl: async (p: string) => `blob:${p}`,
};
const cf = (o: unknown) => JSON.stringify(o);
const trmRecording: PlayableTranscript = {
  fileUrl: "/rec/a.trm",
  channelFiles: cf({ allMixPath: "/rec/a.trm", channelPaths: ["/s/ch1.mp3", "/s/ch2.mp3"] }),
};

describe("playable audio choice", () => {
  it.each([
    ["a recorder file plays its first decodable channel file", trmRecording, {}, "http://fs/s/ch1.mp3"],
    ["a recorder file with only recorder channel files stays", { fileUrl: "/rec/a.trm", channelFiles: cf({ allMixPath: "/rec/a.trm", channelPaths: ["/s/ch1.trm"] }) }, {}, "http://fs/rec/a.trm"],
    ["a stale temporary chunk gives way to the mix", trmRecording, { preferredPath: "/tmp/qeb_chunks_1700000000_x/chunk_000.mp3" }, "http://fs/s/ch1.mp3"],
    ["a stale chunk path asked for a channel is kept", trmRecording, { preferredPath: "/tmp/qeb_chunks_1700000000_x/chunk_000.mp3", channelIndex: 0 }, "http://fs/tmp/qeb_chunks_1700000000_x/chunk_000.mp3"],
    ["a chunk outside a temporary folder is kept", trmRecording, { preferredPath: "/data/qeb_chunks_1700000000_x/chunk_000.mp3" }, "http://fs/data/qeb_chunks_1700000000_x/chunk_000.mp3"],
    ["a channel beyond the list falls back to the mix, unredirected", trmRecording, { channelIndex: 5 }, "http://fs/rec/a.trm"],
    ["a listed channel plays its own file", trmRecording, { channelIndex: 1 }, "http://fs/s/ch2.mp3"],
    ["snake_case channel files are not read here", { fileUrl: "file:///in/h.mp3", channelFiles: cf({ all_mix_path: "/m.mp3", channel_paths: ["/c.mp3"] }) }, {}, "http://fs/in/h.mp3"],
    ["a Windows temporary chunk gives way too", { fileUrl: "/in/h.mp3" }, { preferredPath: "C:\\Users\\x\\AppData\\Local\\Temp\\qeb_chunks_1\\c.mp3" }, "http://fs/in/h.mp3"],
  ])("%s", async (_name, transcript, options, expected) => {
    const log = { info: vi.fn(), warn: vi.fn() };
    expect(await getPlayableAudioUrl(transcript as PlayableTranscript, options, files, log)).toBe(expected);
  });

  it("warns once when a recorder file has no decodable channel file yet", async () => {
    const log = { info: vi.fn(), warn: vi.fn() };
    await getPlayableAudioUrl({ fileUrl: "/rec/a.trm", channelFiles: cf({ allMixPath: "/rec/a.trm", channelPaths: ["/s/ch1.trm"] }) }, {}, files, log);
    expect(log.warn.mock.calls.filter((c) => String(c[0]).includes("TRM but no"))).toHaveLength(1);
  });

  it("gives null and one line when there is no path", async () => {
    const log = { info: vi.fn(), warn: vi.fn() };
    expect(await getPlayableAudioUrl({ fileUrl: null, channelFiles: null }, {}, files, log)).toBeNull();
    expect(log.warn.mock.calls.map((c) => c[0])).toEqual(["[qeb:fe] getPlayableAudioUrl no path"]);
  });

  it("tries the in-memory copy when no address can be made, and never throws", async () => {
    const log = { info: vi.fn(), warn: vi.fn() };
    const failing = { filePathToUrl: () => Promise.reject(new Error("x")), filePathToBlobUrl: async (p: string) => `blob:${p}` };
    expect(await getPlayableAudioUrl({ fileUrl: "/a.mp3" }, {}, failing, log)).toBe("blob:/a.mp3");
    const none = { filePathToUrl: () => Promise.reject(new Error("x")), filePathToBlobUrl: () => Promise.reject(new Error("y")) };
    expect(await getPlayableAudioUrl({ fileUrl: "/a.mp3" }, {}, none, log)).toBeNull();
    expect(log.warn.mock.calls.at(-1)).toEqual(["[qeb:fe] getPlayableAudioUrl", "main", "all strategies failed path=/a.mp3"]);
  });
});
