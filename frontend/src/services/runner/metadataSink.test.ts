import { setUsageTraceSink } from "@qeb/pipeline";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeRunnerBackend } from "@/test/fakeRunnerBackend";
import { desktopMetadataSink } from "./metadataSink";
import { appendUsageEventsToLedger, persistTranscriptUsageFromRecipe } from "./usagePersistence";

let backend: ReturnType<typeof fakeRunnerBackend>;
let traces: string[];
const context = { transcriptId: "t1", stepId: "whisperx-transcription-chunked", executionId: "t1" };

beforeEach(async () => {
  backend = fakeRunnerBackend();
  traces = [];
  setUsageTraceSink((line) => void traces.push(line));
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  await backend.api.processAudioFiles({ files: ["/a.mp3"], metadata: {}, copySourceAudioToLibrary: false });
});
afterEach(() => vi.restoreAllMocks());

const usageRow = (key: string, costUsd: number | null, createdAt: string) => ({
  idempotencyKey: key,
  kind: "ASR",
  provider: "replicate",
  createdAt,
  costUsd,
});

describe("desktopMetadataSink", () => {
  const sink = () => desktopMetadataSink(backend.api);

  it("stores words with their text, match percent and counts", async () => {
    await sink().handle({ kind: "transcript.words", value: [{ word: "a" }, { word: "b" }, { start: 1 }] }, context);
    expect(backend.row("t1")).toMatchObject({ fullText: "a b ", renderedText: "a b ", matchPercent: "3", wordCountInitial: 3, wordCountFinal: 3 });
  });

  it("leaves the stored words alone when the event carries no word list", async () => {
    await sink().handle({ kind: "transcript.words", value: { text: "not words" } }, context);
    expect(backend.fake.callsOf("update_transcript_data")).toEqual([]);
  });

  it("skips the rest of an event's writes after one fails, and reports it", async () => {
    backend.fake.on("update_transcript_data", () => {
      throw "Invalid raw_json: x";
    });
    await expect(sink().handle({ kind: "transcript.words", value: [{ word: "a" }] }, context)).rejects.toBe("Invalid raw_json: x");
    expect(backend.fake.callsOf("update_transcript_match_percent")).toEqual([]);
  });

  it.each([
    ["no completed chunk", [{ status: "RUNNING" }, { status: "PENDING" }], 0],
    ["a completed chunk in any letter case", [{ status: "completed" }], 1],
  ])("chunk progress with %s", async (_label, value, milestones) => {
    await sink().handle({ kind: "transcript.chunkProgress", value }, context);
    expect(JSON.parse(String(backend.row("t1").chunkProgress))).toEqual(value);
    expect(backend.milestones("t1").filter((m) => m === "transcription.firstChunk")).toHaveLength(milestones);
  });

  it.each([
    ["audio.fileUrl", "/x/mix.mp3", "fileUrl", "/x/mix.mp3", "audio.playable"],
    ["audio.channelFiles", { channelPaths: ["/a"] }, "channelFiles", '{"channelPaths":["/a"]}', null],
    ["peaks.channels", { 0: { bins: 1 } }, "channelPeaksJson", '{"0":{"bins":1}}', "peaks.first"],
    ["overtalk.regions", [], "overtalkRegions", "[]", null],
  ])("%s is stored", async (kind, value, field, stored, milestone) => {
    await sink().handle({ kind, value }, context);
    expect(backend.row("t1")[field]).toBe(stored);
    expect(backend.milestones("t1")).toEqual(milestone ? [milestone] : []);
  });

  it("keeps timing events as they come and ignores kinds it has no column for", async () => {
    await sink().handle({ kind: "timing.step", value: { stepId: "s", durationMs: 5 } }, context);
    await sink().handle({ kind: "telemetry.append", value: { key: "k", payload: 1 } }, context);
    await sink().handle({ kind: "peaks.mix", value: {} }, context);
    expect(backend.row("t1").timing).toEqual([{ kind: "timing.step", value: { stepId: "s", durationMs: 5 } }, { key: "k", payload: 1 }]);
  });

  it("skips a usage event without an idempotency key, with a trace", async () => {
    await sink().handle({ kind: "usage.aiEvent", value: { kind: "ASR", provider: "replicate" } }, context);
    expect(backend.fake.callsOf("update_transcript_usage_ledger")).toEqual([]);
    expect(traces.some((t) => t.includes("usage.aiEvent could not be parsed — skipped"))).toBe(true);
  });

  it("two usage events handled at the same time keep both rows", async () => {
    const s = sink();
    await Promise.all([
      s.handle({ kind: "usage.aiEvent", value: usageRow("asr:1", 0.02, "2026-01-01T00:00:02Z") }, context),
      s.handle({ kind: "usage.aiEvent", value: usageRow("asr:2", 0.01, "2026-01-01T00:00:01Z") }, context),
    ]);
    const rows = JSON.parse(String(backend.row("t1").usageEvents)) as Array<{ idempotencyKey: string }>;
    expect(rows.map((r) => r.idempotencyKey)).toEqual(["asr:2", "asr:1"]);
    expect(backend.row("t1").totalAiCostUsd).toBeCloseTo(0.03, 9);
  });
});

describe("usage persistence", () => {
  it("after a run, merges every step's rows into the stored ledger, one row per key", async () => {
    await appendUsageEventsToLedger("t1", [usageRow("asr:1", null, "2026-01-01T00:00:01Z")]);
    const results = [
      { stepId: "a", stepName: "A", success: true, executionTime: 1, metadata: { aiUsage: [usageRow("asr:1", 0.5, "2026-01-01T00:00:01Z")] } },
      { stepId: "b", stepName: "B", success: true, executionTime: 1, metadata: { aiUsage: [usageRow("asr:2", 0.25, "2026-01-01T00:00:03Z")] } },
    ];
    await persistTranscriptUsageFromRecipe(backend.api, "t1", results, { recipeId: "r", executionId: "t1" });
    const row = backend.row("t1");
    expect((JSON.parse(String(row.usageEvents)) as Array<{ costUsd: number }>).map((r) => r.costUsd)).toEqual([0.5, 0.25]);
    expect(row.totalAiCostUsd).toBe(0.75);
    expect(row.timing).toContainEqual({ kind: "usage.trace", value: expect.objectContaining({ phase: "persist_recipe", eventCount: 2 }) });
  });

  it.each([
    ["no step results", [], "no step results — ledger unchanged"],
    ["results without usage", [{ stepId: "a", stepName: "A", success: true, executionTime: 1 }], "no metadata.aiUsage in any step — ledger unchanged"],
  ])("leaves the ledger alone with %s and says why", async (_label, results, why) => {
    await persistTranscriptUsageFromRecipe(backend.api, "t1", results, { recipeId: "r", executionId: "t1" });
    await appendUsageEventsToLedger("t1", []);
    expect(backend.fake.callsOf("update_transcript_usage_ledger")).toEqual([]);
    expect(traces.some((t) => t.includes(why))).toBe(true);
  });
});
