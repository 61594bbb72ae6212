import { setPipelineInvoke } from "@qeb/pipeline/invoke";
import { updateTranscriptUsageLedger as updatePipelineLedger } from "@qeb/pipeline/ledger";
import { createFakeInvoke, installFakeTranscriptStore } from "@qeb/pipeline/testing";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invoke, Listen } from "@/platform/types";
import {
  createDesktopApi,
  fromSavedRecipeChoiceId,
  toSavedRecipeChoiceId,
  type DesktopApi,
} from "./desktopApi";
import { CASES, ledger, NOT_PASSED_THROUGH } from "@/test/wrapperCases";

const noListen: Listen = async () => () => {};

function setup(reply: (command: string) => unknown = () => undefined, confirm = vi.fn(() => true)) {
  const invoke = vi.fn<Invoke>(async (command) => reply(command));
  const listen: Listen = async () => () => {};
  const api = createDesktopApi({ invoke, listen, confirm });
  return { api, invoke, listen, confirm };
}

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

describe("the whole-ledger wrapper", () => {
  afterEach(() => setPipelineInvoke(null));

  it("lands after a read-merge-write of the same transcript that started first, never inside it", async () => {
    const fake = createFakeInvoke();
    const store = installFakeTranscriptStore(fake);
    store.put({ id: "t1", usageEvents: "[]" });
    setPipelineInvoke(fake.invoke);
    const api = createDesktopApi({ invoke: fake.invoke, listen: noListen });

    const row = { idempotencyKey: "k1", kind: "asr", createdAt: "2024-01-01T00:00:00Z", costUsd: 0.5 };
    const merge = updatePipelineLedger("t1", [row]);
    const replace = api.updateTranscriptUsageLedger("t1", { ...ledger, usageEvents: "[]" });
    const other = api.updateTranscriptUsageLedger("t2", ledger);
    await Promise.all([merge, replace, other]);

    // The merge read and wrote before the whole-ledger write was sent; another transcript's write
    // did not wait.
    expect(fake.calls.map((c) => `${c.command} ${String(c.args?.id)}`)).toEqual([
      "get_transcript t1",
      "update_transcript_usage_ledger t2",
      "update_transcript_usage_ledger t1",
      "update_transcript_usage_ledger t1",
    ]);
    expect(store.usageEvents("t1")).toEqual([]);
  });
});
