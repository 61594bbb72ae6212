import { describe, expect, it, vi } from "vitest";
import type { Invoke, Listen } from "@/platform/types";
import {
  createDesktopApi,
  fromSavedRecipeChoiceId,
  toSavedRecipeChoiceId,
  type DesktopApi,
} from "./desktopApi";
import type { UsageLedger, UserSettings, WaveformPeaksDto } from "./records";

const noListen: Listen = async () => () => {};

function setup(reply: (command: string) => unknown = () => undefined, confirm = vi.fn(() => true)) {
  const invoke = vi.fn<Invoke>(async (command) => reply(command));
  const listen: Listen = async () => () => {};
  const api = createDesktopApi({ invoke, listen, confirm });
  return { api, invoke, listen, confirm };
}

const peaks: WaveformPeaksDto = { bins: 2, duration: 1.5, min: [-0.5, -0.25], max: [0.5, 0.25] };
const settings = { email: "a@b.c", debugConsole: false } as unknown as UserSettings;
const ledger: UsageLedger = {
  usageEvents: "[]",
  totalAiCostUsd: 0.5,
  totalInputTokens: 10,
  totalOutputTokens: 20,
  lastAiUsageAt: "2024-01-01T00:00:00+00:00",
};
const chunk = {
  channelIndex: -1,
  chunkIndex: 0,
  filePath: "/a/c0.mp3",
  globalStartSec: 0,
  globalEndSec: 30,
  durationSec: 30,
  sourceFile: null,
};

// Every wrapper: how it is called, the command it sends and the exact argument object (undefined:
// no argument object at all). A key that must be absent is absent from `args`.
const CASES: Array<[wrapper: keyof DesktopApi, call: (api: DesktopApi) => Promise<unknown>, command: string, args: Record<string, unknown> | undefined]> = [
  ["saveWaveformPeaks", (a) => a.saveWaveformPeaks("t1", peaks), "save_waveform_peaks",
    { transcriptId: "t1", bins: 2, duration: 1.5, peaksMin: "[-0.5,-0.25]", peaksMax: "[0.5,0.25]" }],
  ["getWaveformPeaks", (a) => a.getWaveformPeaks("t1"), "get_waveform_peaks", { transcriptId: "t1" }],
  ["computeAndSaveWaveformPeaks", (a) => a.computeAndSaveWaveformPeaks("t1", "/a.mp3", 4000),
    "compute_and_save_waveform_peaks", { transcriptId: "t1", filePath: "/a.mp3", maxBins: 4000 }],
  ["enqueueWaveformPeaksForTranscript", (a) => a.enqueueWaveformPeaksForTranscript("t1", "/a.mp3"),
    "enqueue_waveform_peaks_for_transcript", { transcriptId: "t1", filePath: "/a.mp3" }],
  ["computeWaveformPeaksForChannel", (a) => a.computeWaveformPeaksForChannel("/a.wav", 2, 2000),
    "compute_waveform_peaks_for_channel", { filePath: "/a.wav", channelIndex: 2, maxBins: 2000 }],
  ["computeStitchedWaveformPeaksForMixChunks", (a) => a.computeStitchedWaveformPeaksForMixChunks(["/c0", "/c1"], 0, 500),
    "compute_stitched_waveform_peaks_for_mix_chunks", { chunkFilePaths: ["/c0", "/c1"], channelIndex: 0, binsPerChunk: 500 }],
  ["computeAndSaveAllChannelPeaks", (a) => a.computeAndSaveAllChannelPeaks("t1", ["/c0", "/c1"], 1000),
    "compute_and_save_all_channel_peaks", { transcriptId: "t1", channelPaths: ["/c0", "/c1"], maxBinsPerChannel: 1000 }],
  ["updateTranscriptChannelPeaks", (a) => a.updateTranscriptChannelPeaks("t1", "{}"),
    "update_transcript_channel_peaks", { id: "t1", channelPeaksJson: "{}" }],
  ["getAllTranscripts", (a) => a.getAllTranscripts(), "get_all_transcripts", undefined],
  ["getTranscript", (a) => a.getTranscript("t1"), "get_transcript", { id: "t1" }],
  ["deleteTranscript", (a) => a.deleteTranscript("t1"), "delete_transcript", { id: "t1" }],
  ["updateTranscriptStatus", (a) => a.updateTranscriptStatus("t1", "whisperx-transcription-chunked"),
    "update_transcript_status", { id: "t1", status: "whisperx-transcription-chunked" }],
  ["updateTranscriptError", (a) => a.updateTranscriptError("t1", "boom"), "update_transcript_error",
    { id: "t1", errorMessage: "boom" }],
  ["updateTranscriptData", (a) => a.updateTranscriptData("t1", "hi", "[]", "HI"), "update_transcript_data",
    { id: "t1", fullText: "hi", rawJson: "[]", renderedText: "HI" }],
  ["updateTranscriptWordCounts", (a) => a.updateTranscriptWordCounts("t1", 3, 4), "update_transcript_word_counts",
    { id: "t1", initial: 3, finalCount: 4 }],
  ["updateTranscriptStepResults", (a) => a.updateTranscriptStepResults("t1", [{ stepId: "s", success: true }]),
    "update_transcript_step_results", { id: "t1", stepResults: '[{"stepId":"s","success":true}]' }],
  ["updateTranscriptUsageLedger", (a) => a.updateTranscriptUsageLedger("t1", ledger), "update_transcript_usage_ledger",
    { id: "t1", usageEvents: "[]", totalAiCostUsd: 0.5, totalInputTokens: 10, totalOutputTokens: 20,
      lastAiUsageAt: "2024-01-01T00:00:00+00:00", totalAsrCostUsd: null, totalLlmCostUsd: null, costByStageJson: null }],
  ["updateTranscriptAudioAnalysis", (a) => a.updateTranscriptAudioAnalysis("t1", "x"),
    "update_transcript_audio_analysis", { id: "t1", audioAnalysis: "x" }],
  ["updateTranscriptChannelFiles", (a) => a.updateTranscriptChannelFiles("t1", "{}"),
    "update_transcript_channel_files", { id: "t1", channelFiles: "{}" }],
  ["updateTranscriptChannelConfig", (a) => a.updateTranscriptChannelConfig("t1", "[]"),
    "update_transcript_channel_config", { id: "t1", channelConfig: "[]" }],
  ["updateTranscriptActivityAnalysis", (a) => a.updateTranscriptActivityAnalysis("t1", "{}"),
    "update_transcript_activity_analysis", { id: "t1", activityAnalysis: "{}" }],
  ["updateTranscriptParagraphs", (a) => a.updateTranscriptParagraphs("t1", "[]"),
    "update_transcript_paragraphs", { id: "t1", paragraphsJson: "[]" }],
  ["updateTranscriptCaseMetadata", (a) => a.updateTranscriptCaseMetadata("t1", { judge: "J", knownSpeakers: [] }),
    "update_transcript_case_metadata", { id: "t1", caseMetadata: '{"judge":"J","knownSpeakers":[]}' }],
  ["updateTranscriptReviewMetadata", (a) => a.updateTranscriptReviewMetadata("t1", { checkpointsJson: "[]" }),
    "update_transcript_review_metadata", { id: "t1", checkpointsJson: "[]" }],
  ["updateTranscriptFileUrl", (a) => a.updateTranscriptFileUrl("t1", "/x.mp3"), "update_transcript_file_url",
    { id: "t1", fileUrl: "/x.mp3" }],
  ["saveSetting", (a) => a.saveSetting("k", "v"), "save_setting", { key: "k", value: "v" }],
  ["getSetting", (a) => a.getSetting("k"), "get_setting", { key: "k" }],
  ["getUserSettings", (a) => a.getUserSettings(), "get_user_settings", undefined],
  ["updateUserSettings", (a) => a.updateUserSettings(settings), "update_user_settings", { settings }],
  ["getAudioChunks", (a) => a.getAudioChunks("t1"), "get_audio_chunks", { transcriptId: "t1" }],
  ["saveAudioChunks", (a) => a.saveAudioChunks("t1", [chunk]), "save_audio_chunks", { transcriptId: "t1", chunks: [chunk] }],
  ["listSavedRecipes", (a) => a.listSavedRecipes(), "list_saved_recipes", undefined],
  ["getSavedRecipe", (a) => a.getSavedRecipe("r1"), "get_saved_recipe", { id: "r1" }],
  ["saveSavedRecipe", (a) => a.saveSavedRecipe({ id: null, name: "n", description: null, rowsJson: "[]" }),
    "save_saved_recipe", { input: { id: null, name: "n", description: null, rowsJson: "[]" } }],
  ["deleteSavedRecipe", (a) => a.deleteSavedRecipe("r1"), "delete_saved_recipe", { id: "r1" }],
  ["selectFiles", (a) => a.selectFiles(), "select_files", undefined],
  ["ffprobeAudio", (a) => a.ffprobeAudio("/a.trm"), "ffprobe_audio", { filePath: "/a.trm" }],
  ["processAudioFiles", (a) => a.processAudioFiles({ files: ["/a.mp3"], metadata: { knownSpeakers: [] }, copySourceAudioToLibrary: false }),
    "process_audio_files", { request: { files: ["/a.mp3"], metadata: { knownSpeakers: [] }, copySourceAudioToLibrary: false } }],
  ["ensureTrmPlaybackAssets", (a) => a.ensureTrmPlaybackAssets("t1"), "ensure_trm_playback_assets", { transcriptId: "t1" }],
  ["exportChannelWithGain", (a) => a.exportChannelWithGain("/a.wav", 1, 2), "export_channel_with_gain",
    { filePath: "/a.wav", channelIndex: 1, gain: 2 }],
  ["remixWithChannelBoosts", (a) => a.remixWithChannelBoosts("/a.wav", [1, 0, 2]), "remix_with_channel_boosts",
    { filePath: "/a.wav", boosts: [1, 0, 2] }],
  ["getFileSize", (a) => a.getFileSize("/a.wav"), "get_file_size", { filePath: "/a.wav" }],
  ["extractAudioSegment", (a) => a.extractAudioSegment("/a.wav", 1, 2), "extract_audio_segment",
    { filePath: "/a.wav", startSec: 1, endSec: 2 }],
  ["readTextFile", (a) => a.readTextFile("/a.srt"), "read_text_file", { filePath: "/a.srt" }],
  ["saveTextFileWithDialog", (a) => a.saveTextFileWithDialog("body", "a.txt"), "save_text_file_with_dialog",
    { content: "body", defaultFileName: "a.txt", fileExtension: null }],
  ["saveDocxFileWithDialog", (a) => a.saveDocxFileWithDialog("body", "a.docx"), "save_docx_file_with_dialog",
    { content: "body", defaultFileName: "a.docx" }],
  ["readQebDataFile", (a) => a.readQebDataFile("/a.mp3"), "read_qeb_data_file", { audioPath: "/a.mp3" }],
  ["probeAdjacentQebData", (a) => a.probeAdjacentQebData(["/a.mp3", "/b.mp3"]), "probe_adjacent_qeb_data",
    { paths: ["/a.mp3", "/b.mp3"] }],
  ["exportTranscriptToQebPackage", (a) => a.exportTranscriptToQebPackage("t1"), "export_transcript_to_qeb_package",
    { transcriptId: "t1" }],
  ["openTranscriptFromQebPackage", (a) => a.openTranscriptFromQebPackage("/p.qeb"), "open_transcript_from_qeb_package",
    { qebPath: "/p.qeb" }],
  ["takePendingQebOpenPaths", (a) => a.takePendingQebOpenPaths(), "take_pending_qeb_open_paths", undefined],
  ["runReplicateLlm", (a) => a.runReplicateLlm("sys", "user"), "run_replicate_llm",
    { systemPrompt: "sys", userText: "user", modelVersion: null }],
  ["listRecipes", (a) => a.listRecipes(), "list_recipes", undefined],
  ["appendTranscriptTimingEvent", (a) => a.appendTranscriptTimingEvent("t1", { kind: "step", ms: 3 }),
    "append_transcript_timing_event", { id: "t1", eventJson: '{"kind":"step","ms":3}' }],
  ["appendTranscriptTimingEventStrict", (a) => a.appendTranscriptTimingEventStrict("t1", { kind: "step" }),
    "append_transcript_timing_event", { id: "t1", eventJson: '{"kind":"step"}' }],
  ["kavriGetSyncDiagnostics", (a) => a.kavriGetSyncDiagnostics(), "kavri_get_sync_diagnostics", undefined],
];

// Wrappers whose reply is not the command's reply as it came.
const NOT_PASSED_THROUGH = new Set<keyof DesktopApi>(["appendTranscriptTimingEvent"]);

describe("native command wrappers", () => {
  it("the table covers every wrapper", () => {
    const { api } = setup();
    const covered = new Set<string>(CASES.map(([name]) => name));
    const wrappers = Object.keys(api).filter((k) => k !== "listenJobProgress");
    expect(wrappers.filter((k) => !covered.has(k))).toEqual([]);
  });

  it.each(CASES)("%s sends its command with exactly its arguments", async (name, call, command, args) => {
    const reply = { marker: name };
    const { api, invoke } = setup(() => reply);
    const result = await call(api);
    expect(invoke).toHaveBeenCalledTimes(1);
    const sent = invoke.mock.calls[0]!;
    expect(sent[0]).toBe(command);
    if (args === undefined) expect(sent).toHaveLength(1);
    else expect(sent[1]).toStrictEqual(args);
    if (!NOT_PASSED_THROUGH.has(name)) expect(result).toBe(reply);
  });

  it.each(CASES.filter(([name]) => name !== "appendTranscriptTimingEvent"))(
    "%s rejects with the command's plain error text",
    async (_name, call) => {
      const invoke = vi.fn<Invoke>(async (command) => {
        throw `Command ${command} not found`;
      });
      const api = createDesktopApi({ invoke, listen: noListen, confirm: () => true });
      const err = await call(api).then(() => "resolved", (e: unknown) => e);
      expect(typeof err).toBe("string");
      expect(err).toMatch(/^Command [a-z_]+ not found$/);
    },
  );
});

describe("wrapper argument and reply rules", () => {
  it("turns an absent peaks reply into null, never undefined", async () => {
    for (const reply of [undefined, null]) {
      const { api } = setup(() => reply);
      await expect(api.getWaveformPeaks("t1")).resolves.toBeNull();
    }
  });

  it("passes null replies through unchanged", async () => {
    const { api } = setup(() => null);
    await expect(api.getTranscript("missing")).resolves.toBeNull();
    await expect(api.getSetting("missing")).resolves.toBeNull();
    await expect(api.getSavedRecipe("missing")).resolves.toBeNull();
    await expect(api.readQebDataFile("/a.mp3")).resolves.toBeNull();
  });

  it("probes nothing for an empty path list", async () => {
    const { api, invoke } = setup(() => "/a.mp3");
    await expect(api.probeAdjacentQebData([])).resolves.toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ["enqueue without a path sends filePath null", (a: DesktopApi) => a.enqueueWaveformPeaksForTranscript("t1"),
      { transcriptId: "t1", filePath: null }],
    ["an LLM call without a model sends modelVersion null", (a: DesktopApi) => a.runReplicateLlm("s", "u", undefined),
      { systemPrompt: "s", userText: "u", modelVersion: null }],
    ["a save without an extension sends fileExtension null", (a: DesktopApi) => a.saveTextFileWithDialog("c", "n.srt", undefined),
      { content: "c", defaultFileName: "n.srt", fileExtension: null }],
    ["a save with an extension sends it as given", (a: DesktopApi) => a.saveTextFileWithDialog("c", "n.srt", ".SRT"),
      { content: "c", defaultFileName: "n.srt", fileExtension: ".SRT" }],
    ["a segment with a channel sends channelIndex", (a: DesktopApi) => a.extractAudioSegment("/a", 0, 1, 0),
      { filePath: "/a", startSec: 0, endSec: 1, channelIndex: 0 }],
    ["a segment with a null channel leaves channelIndex out", (a: DesktopApi) => a.extractAudioSegment("/a", 0, 1, null),
      { filePath: "/a", startSec: 0, endSec: 1 }],
    ["a full ledger sends its own optional totals", (a: DesktopApi) =>
      a.updateTranscriptUsageLedger("t1", { ...ledger, totalAsrCostUsd: 0.25, totalLlmCostUsd: 0.25, costByStageJson: '{"a":1}' }),
      { id: "t1", usageEvents: "[]", totalAiCostUsd: 0.5, totalInputTokens: 10, totalOutputTokens: 20,
        lastAiUsageAt: "2024-01-01T00:00:00+00:00", totalAsrCostUsd: 0.25, totalLlmCostUsd: 0.25, costByStageJson: '{"a":1}' }],
  ])("%s", async (_label, call, args) => {
    const { api, invoke } = setup(() => null);
    await call(api);
    expect(invoke.mock.calls[0]![1]).toStrictEqual(args);
  });

  // Only the review keys the caller gave are sent: a left-out key keeps its column, a null or
  // undefined one clears it. JSON would silently drop an undefined value, so it becomes null.
  it.each([
    [{ checkpointsJson: "[]" }, { id: "t1", checkpointsJson: "[]" }],
    [{ caseTitle: null }, { id: "t1", caseTitle: null }],
    [{ caseTitle: undefined }, { id: "t1", caseTitle: null }],
    [{ progressPercent: 42.5 }, { id: "t1", progressPercent: 42.5 }],
    [{ progressPercent: Number.NaN }, { id: "t1", progressPercent: Number.NaN }],
    [{ progressPercent: undefined }, { id: "t1", progressPercent: null }],
    [{}, { id: "t1" }],
    [
      { checkpointsJson: "[]", caseTitle: "T", scheduledStartAt: "2024-01-01T09:00:00Z", reviewerStatus: "done",
        progressPercent: 100, notesJson: "{}", selectionHistoryJson: "[]" },
      { id: "t1", caseTitle: "T", scheduledStartAt: "2024-01-01T09:00:00Z", reviewerStatus: "done", progressPercent: 100,
        notesJson: "{}", selectionHistoryJson: "[]", checkpointsJson: "[]" },
    ],
  ])("review metadata %o is sent as %o", async (fields, expected) => {
    const { api, invoke } = setup();
    await api.updateTranscriptReviewMetadata("t1", fields);
    expect(invoke.mock.calls[0]![1]).toStrictEqual(expected);
    expect(Object.keys(invoke.mock.calls[0]![1]!)).toEqual(Object.keys(expected));
  });

  it("ignores review keys it does not know", async () => {
    const { api, invoke } = setup();
    await api.updateTranscriptReviewMetadata("t1", { caseTitle: "x", id: "other" } as never);
    expect(invoke.mock.calls[0]![1]).toStrictEqual({ id: "t1", caseTitle: "x" });
  });
});

describe("saving a text file", () => {
  it.each([
    ["cancelled", null, { openAfterSave: true }, false, null],
    ["saved without asking to open", "/out/a.txt", undefined, false, "/out/a.txt"],
    ["saved with openAfterSave false", "/out/a.txt", { openAfterSave: false }, false, "/out/a.txt"],
    ["saved and asked", "/out/a.txt", { openAfterSave: true }, true, "/out/a.txt"],
  ] as const)("%s", async (_label, savedPath, options, asks, result) => {
    const { api, confirm, invoke } = setup((cmd) => (cmd === "save_text_file_with_dialog" ? savedPath : undefined));
    await expect(api.saveTextFileWithDialog("c", "a.txt", "txt", options)).resolves.toBe(result);
    expect(confirm).toHaveBeenCalledTimes(asks ? 1 : 0);
    if (!asks) expect(invoke).toHaveBeenCalledTimes(1);
  });

  it.each([
    [undefined, "File saved successfully.\n\nOpen it now?"],
    ["   ", "File saved successfully.\n\nOpen it now?"],
    ["  Open the subtitles?  ", "Open the subtitles?"],
  ])("asks with prompt %j as %j", async (openPromptMessage, shown) => {
    const { api, confirm } = setup((cmd) => (cmd === "save_text_file_with_dialog" ? "/out/a.srt" : undefined));
    await api.saveTextFileWithDialog("c", "a.srt", "srt", { openAfterSave: true, openPromptMessage });
    expect(confirm).toHaveBeenCalledWith(shown);
  });

  it("opens the saved file only when confirmed, and reports a failure to open", async () => {
    const declined = setup((cmd) => (cmd === "save_text_file_with_dialog" ? "/out/a.txt" : undefined), vi.fn(() => false));
    await declined.api.saveTextFileWithDialog("c", "a.txt", null, { openAfterSave: true });
    expect(declined.invoke.mock.calls.map((c) => c[0])).toEqual(["save_text_file_with_dialog"]);

    const invoke = vi.fn<Invoke>(async (cmd, args) => {
      if (cmd === "save_text_file_with_dialog") return "/out/a.txt";
      expect(args).toStrictEqual({ path: "/out/a.txt" });
      throw "Failed to open path: no opener";
    });
    const api = createDesktopApi({ invoke, listen: noListen, confirm: async () => true });
    await expect(api.saveTextFileWithDialog("c", "a.txt", null, { openAfterSave: true })).rejects.toBe(
      "Failed to open path: no opener",
    );
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["save_text_file_with_dialog", "open_path_in_default_app"]);
  });
});

describe("timing event writers", () => {
  it("the plain writer swallows a failure, the strict one passes the same text on", async () => {
    const invoke = vi.fn<Invoke>(async () => {
      throw "unable to open database file";
    });
    const api = createDesktopApi({ invoke, listen: noListen });
    await expect(api.appendTranscriptTimingEvent("t1", { a: 1 })).resolves.toBeUndefined();
    await expect(api.appendTranscriptTimingEventStrict("t1", { a: 1 })).rejects.toBe("unable to open database file");
  });
});

describe("job progress", () => {
  it("subscribes to the job event and hands each snapshot to the callback", async () => {
    let deliver: ((e: { event: string; payload: unknown }) => void) | undefined;
    const stop = vi.fn();
    const listen = vi.fn(async (_event: string, handler: (e: { event: string; payload: unknown }) => void) => {
      deliver = handler;
      return stop;
    }) as unknown as Listen;
    const api = createDesktopApi({ invoke: vi.fn<Invoke>(), listen });
    const seen: unknown[] = [];
    const unlisten = await api.listenJobProgress((job) => seen.push(job));
    expect(vi.mocked(listen).mock.calls[0]![0]).toBe("qeb:job:progress");
    const job = { id: "j1", transcriptId: "t1", kind: "peaks", status: "done", pct: 100, payload: {}, queuedAt: 1 };
    deliver!({ event: "qeb:job:progress", payload: job });
    expect(seen).toEqual([job]);
    unlisten();
    expect(stop).toHaveBeenCalledTimes(1);
  });
});

describe("saved-recipe choice ids", () => {
  it.each([
    ["saved:abc", "abc"],
    ["saved:", ""],
    ["standard-transcription", null],
    ["", null],
    [null, null],
    [undefined, null],
    ["Saved:abc", null],
  ])("%j reads as %j", (choice, id) => {
    expect(fromSavedRecipeChoiceId(choice)).toBe(id);
  });

  it("round-trips an id", () => {
    expect(toSavedRecipeChoiceId("r-1")).toBe("saved:r-1");
    expect(fromSavedRecipeChoiceId(toSavedRecipeChoiceId("saved:x"))).toBe("saved:x");
  });
});
