import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  runDropProcessingChoice,
  runListProcessingChoice,
  type ChoiceApi,
  type ImportServices,
} from "./processingChoice";

function setup({ picked = ["/a/one.trm", "/a/two.mp3"], defaultRecipeId = null as string | null | undefined } = {}) {
  const api = {
    selectFiles: vi.fn(async () => picked),
    remixWithChannelBoosts: vi.fn(async () => "/tmp/boosted.mp3"),
    processAudioFiles: vi.fn(async (_request: { files: string[] }) => "new-id"),
    updateTranscriptStatus: vi.fn(async () => undefined),
    updateTranscriptError: vi.fn(async () => undefined),
    getUserSettings: vi.fn(async () => ({ defaultRecipeId })),
  };
  const services = {
    startRecipe: vi.fn(async () => undefined),
    openWithAdjacentData: vi.fn(async () => "opened"),
    importWithSubtitles: vi.fn(async () => "imported"),
    waitForPaint: vi.fn(async () => undefined),
  };
  const setErrorText = vi.fn();
  const reloadList = vi.fn();
  const deps = { api: api as unknown as ChoiceApi, services: services as ImportServices, setErrorText, reloadList };
  return { api, services, setErrorText, reloadList, deps };
}

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const flush = () => new Promise((r) => setTimeout(r, 5));

describe("list variant", () => {
  it.each([
    ["no boosts", undefined, ["/a/one.trm", "/a/two.mp3"], 0],
    ["boosts all at 1", [1, 1, 1, 1], ["/a/one.trm", "/a/two.mp3"], 0],
    ["Ch 2 at 150 %", [1, 1.5, 1, 1], ["/tmp/boosted.mp3", "/a/two.mp3"], 1],
  ])("Transcribe with %s remixes only the first picked file when needed", async (_name, boosts, files, remixes) => {
    const s = setup();
    await runListProcessingChoice("default-transcription", boosts ? { channelBoosts: boosts } : {}, s.deps);
    expect(s.api.remixWithChannelBoosts).toHaveBeenCalledTimes(remixes);
    if (remixes) expect(s.api.remixWithChannelBoosts).toHaveBeenCalledWith("/a/one.trm", [1, 1.5, 1, 1]);
    expect(s.api.processAudioFiles).toHaveBeenCalledWith({
      files,
      metadata: { knownSpeakers: [] },
      copySourceAudioToLibrary: false,
      skipTrmBackgroundSplit: true,
    });
    expect(s.api.updateTranscriptStatus).toHaveBeenCalledWith("new-id", "PROCESSING");
  });

  it("a failed remix says so and goes on with the files as picked", async () => {
    const s = setup();
    s.api.remixWithChannelBoosts.mockRejectedValueOnce("ffmpeg failed");
    await runListProcessingChoice("default-transcription", { channelBoosts: [2, 1, 1, 1] }, s.deps);
    expect(s.setErrorText).toHaveBeenCalledWith("Failed to apply channel volume boosts. Proceeding with original audio.");
    expect(s.api.processAudioFiles.mock.calls[0]![0].files).toEqual(["/a/one.trm", "/a/two.mp3"]);
  });

  it("Listen only with the library box sends the copy flag, no split flag, and reloads the list", async () => {
    const s = setup();
    await runListProcessingChoice("audio-only", { copySourceAudioToLibrary: true }, s.deps);
    expect(s.api.processAudioFiles).toHaveBeenCalledWith({
      files: ["/a/one.trm", "/a/two.mp3"],
      metadata: { knownSpeakers: [] },
      copySourceAudioToLibrary: true,
    });
    expect(s.api.updateTranscriptStatus).not.toHaveBeenCalled();
    expect(s.services.startRecipe).not.toHaveBeenCalled();
    expect(s.reloadList).toHaveBeenCalledTimes(1);
  });

  it("a cancelled picker does nothing", async () => {
    const s = setup({ picked: [] });
    await runListProcessingChoice("default-transcription", {}, s.deps);
    expect(s.api.processAudioFiles).not.toHaveBeenCalled();
    expect(s.setErrorText).not.toHaveBeenCalled();
  });

  it.each([
    ["saved:7", "saved:7"],
    ["", ""],
    [null, "default-transcription"],
    [undefined, "default-transcription"],
  ])("the stored default recipe %j runs as %j", async (stored, used) => {
    const s = setup({ defaultRecipeId: stored });
    await runListProcessingChoice("default-transcription", {}, s.deps);
    expect(s.services.startRecipe).toHaveBeenCalledWith(used, ["/a/one.trm", "/a/two.mp3"], "new-id");
  });

  it("a recipe that cannot start is recorded on the transcript, not left spinning", async () => {
    const s = setup({ defaultRecipeId: "saved:42" });
    s.services.startRecipe.mockRejectedValueOnce(new Error("Saved recipe not found: 42"));
    await runListProcessingChoice("default-transcription", {}, s.deps);
    await flush();
    expect(s.api.updateTranscriptError).toHaveBeenCalledWith("new-id", "Saved recipe not found: 42");
    expect(console.error).toHaveBeenCalledWith("Recipe execution failed:", expect.any(Error));
  });

  it("an import that fails before any transcript exists is shown on the list", async () => {
    const s = setup();
    s.api.processAudioFiles.mockRejectedValueOnce("Failed to stat file: /a/one.trm");
    await runListProcessingChoice("default-transcription", {}, s.deps);
    expect(s.setErrorText).toHaveBeenCalledWith("Failed to import audio: Failed to stat file: /a/one.trm");
    expect(s.api.updateTranscriptError).not.toHaveBeenCalled();
  });
});

describe("drop variant", () => {
  it("Transcribe passes every dropped path and starts the recipe", async () => {
    const s = setup();
    await runDropProcessingChoice("default-transcription", {}, ["/d/hearing.mp3", "/d/hearing.srt"], s.deps);
    expect(s.api.selectFiles).not.toHaveBeenCalled();
    expect(s.api.processAudioFiles.mock.calls[0]![0].files).toEqual(["/d/hearing.mp3", "/d/hearing.srt"]);
    expect(s.services.startRecipe).toHaveBeenCalledWith("default-transcription", ["/d/hearing.mp3", "/d/hearing.srt"], "new-id");
  });

  it.each([
    ["import-with-subtitles", {}, "importWithSubtitles", ["/d/hearing.mp3", "/d/hearing.srt"]],
    ["import-with-subtitles", { audioPath: "/x.wav", subtitlePath: "/x.vtt" }, "importWithSubtitles", ["/x.wav", "/x.vtt"]],
    ["open-with-qeb-data", { audioPath: "/d/hearing.mp3" }, "openWithAdjacentData", ["/d/hearing.mp3"]],
  ] as const)("%s with %j goes to the import flow", async (choice, options, flow, args) => {
    const s = setup();
    await runDropProcessingChoice(choice, options, ["/d/hearing.mp3", "/d/hearing.srt"], s.deps);
    expect(s.services[flow]).toHaveBeenCalledWith(...args);
    expect(s.api.processAudioFiles).not.toHaveBeenCalled();
  });

  it("a failure is written to the console", async () => {
    const s = setup();
    s.services.importWithSubtitles.mockRejectedValueOnce("bad subtitle file");
    await runDropProcessingChoice("import-with-subtitles", {}, ["/d/a.mp3", "/d/a.srt"], s.deps);
    expect(console.error).toHaveBeenCalledWith("Failed to process dropped files:", "bad subtitle file");
  });
});
