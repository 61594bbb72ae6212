import { describe, expect, it } from "vitest";
import {
  audioFileInfo,
  conversionTip,
  describeFileSelection,
  fileBaseName,
  filterAudioPaths,
  findSubtitlePair,
  formatBadgeLook,
  isSubtitlePath,
  isTrmTranscript,
} from "./fileInfo";

describe("audioFileInfo", () => {
  it.each([
    ["/data/hearing.TRM", { extension: "trm", isTRM: true, isMultiChannel: true, canPlayDirectly: true, needsConversionForAPI: true }],
    ["a.mp3", { extension: "mp3", isTRM: false, canPlayDirectly: true, needsConversionForAPI: false }],
    ["a.aac", { extension: "aac", isTRM: false, canPlayDirectly: true, needsConversionForAPI: true }],
    ["recording", { extension: "recording", isTRM: false, canPlayDirectly: false, needsConversionForAPI: true }],
    ["/a.b/file", { extension: "b/file", isTRM: false, canPlayDirectly: false, needsConversionForAPI: true }],
    ["", { extension: "", isTRM: false, canPlayDirectly: false, needsConversionForAPI: false }],
  ])("%s", (path, info) => {
    expect(audioFileInfo(path)).toEqual(info);
  });
});

describe("path helpers", () => {
  it.each([
    [".hidden", ".hidden"],
    ["C:\\x\\y.mp3", "y"],
    ["/a/b.c.srt", "b.c"],
  ])("fileBaseName(%s) is %s", (path, base) => {
    expect(fileBaseName(path)).toBe(base);
  });

  it("filters audio and spots subtitles", () => {
    expect(filterAudioPaths(["a.mp3", "b.srt", "c.TRM", "d.flac", "e.m4a"])).toEqual(["a.mp3", "c.TRM", "e.m4a"]);
    expect(["a.srt", "a.VTT", "a.txt"].map(isSubtitlePath)).toEqual([true, true, false]);
  });

  it.each([
    [["a.mp3", "b.mp3", "b.vtt", "a.srt"], { audioPath: "a.mp3", subtitlePath: "a.srt" }],
    [["a.mp3", "b.mp3", "b.vtt", "A.srt"], { audioPath: "b.mp3", subtitlePath: "b.vtt" }],
    [["a.mp3", "c.srt"], null],
    [["a.srt"], null],
  ])("findSubtitlePair(%j)", (paths, pair) => {
    expect(findSubtitlePair(paths)).toEqual(pair);
  });

  it.each([
    [{ filename: "x.trm" }, true],
    [{ filename: "x.mp3", channelFiles: JSON.stringify({ channelPaths: ["/d/trm_split/ch0.mp3"] }) }, true],
    [{ filename: "x.mp3", channelFiles: JSON.stringify({ allMixPath: "C:\\d\\trm_split\\mix.mp3" }) }, true],
    [{ filename: "x.mp3", channelFiles: "{bad" }, false],
    [null, false],
  ])("isTrmTranscript(%j) is %s", (t, trm) => {
    expect(isTrmTranscript(t)).toBe(trm);
  });
});

describe("tips and badge", () => {
  it("names the tip for each kind and the TRM recommendation", () => {
    expect(conversionTip("a.mp3")).toBe("Ready to play. No conversion needed.");
    expect(conversionTip("a.wav")).toBe("Can play directly in browser. Will convert to MP3 for external APIs.");
    expect(conversionTip("a.xyz")).toBe("May need conversion for playback or API use.");
    expect(describeFileSelection(["a.mp3", "b.trm"]).hasTrm).toBe(true);
    expect(describeFileSelection(["a.mp3", "b.trm"]).tip).toMatch(/^TRM detected \(4-channel\)/);
    expect(describeFileSelection(["a.mp3"])).toEqual({ hasTrm: false, tip: null });
  });

  it.each([
    ["clip.flac", "Audio (FLAC)", "bg-gray-500/20 text-gray-400 border-gray-500/30"],
    ["clip.mp3", "Audio (MP3)", "bg-blue-500/20 text-blue-400 border-blue-500/30"],
    ["notes.xyz", "XYZ", "bg-gray-500/20 text-gray-400 border-gray-500/30"],
    ["case.TRM", "TRM (4ch)", "bg-emerald-500/20 text-emerald-400 border-emerald-500/30"],
  ])("badge of %s reads %s", (path, text, colorClass) => {
    expect(formatBadgeLook(path)).toMatchObject({ text, colorClass });
  });
});
