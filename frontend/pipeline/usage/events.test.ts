import { describe, expect, it } from "vitest";
import type { StepExecutionResult } from "../shapes/types.ts";
import {
  asrIdempotencyKey,
  collectAiUsageFromStepResults,
  llmIdempotencyKey,
  mergeUsageEvents,
  parseAiUsageEventRecord,
  rollUpUsageFromEvents,
} from "./events.ts";

describe("idempotency keys", () => {
  it("name the transcript, step and prediction", () => {
    expect(asrIdempotencyKey("t1", "whisperx-transcription-chunked", "p9")).toBe("asr:t1:whisperx-transcription-chunked:p9");
    expect(llmIdempotencyKey("t1", "p9")).toBe("llm:t1:p9");
  });
});

const row = (key: string, extra: Record<string, unknown> = {}) => ({ idempotencyKey: key, kind: "ASR", provider: "replicate", ...extra });

describe("collectAiUsageFromStepResults", () => {
  const results: StepExecutionResult[] = [
    { stepId: "s0", stepName: "S0", success: true, executionTime: 1, metadata: { aiUsage: row("k0", { createdAt: "2024-01-01T00:00:00Z" }) } },
    { stepId: "s1", stepName: "S1", success: true, executionTime: 1 },
    {
      stepId: "s2",
      stepName: "S2",
      success: true,
      executionTime: 1,
      metadata: {
        aiUsage: [
          row("k2", { id: "", clientEventId: "c2", costUsd: 0.1, createdAt: "2024-01-01T00:00:02Z", usageStage: "embedding" }),
          row("k3", { stepOrder: 7, stepIdSnapshot: "custom", transcriptId: "other", sourceDevice: "cloud", kind: "OTHER" }),
          { idempotencyKey: "k4", kind: "ASR" }, // no provider: skipped
          "junk",
        ],
      },
    },
  ];

  it("normalises every keyed row in field order, counting every step result", () => {
    const rows = collectAiUsageFromStepResults(results, { transcriptId: "t1", executionId: "e1", recipeId: "r1" });
    expect(rows.map((r) => r.idempotencyKey)).toEqual(["k0", "k2", "k3"]);
    expect(Object.keys(rows[0])).toEqual([
      "id", "clientEventId", "idempotencyKey", "kind", "provider", "model", "createdAt", "transcriptId", "executionId",
      "recipeIdSnapshot", "stepIdSnapshot", "stepOrder", "inputTokens", "outputTokens", "totalTokens",
      "audioSecondsBilled", "costUsd", "externalRequestId", "providerStatus", "providerCreatedAt", "providerStartedAt",
      "providerCompletedAt", "metadata", "sourceDevice", "usageStage",
    ]);
    expect(rows[0]).toMatchObject({ id: "evt_k0", clientEventId: "evt_k0", stepOrder: 0, stepIdSnapshot: "s0", transcriptId: "t1", executionId: "e1", recipeIdSnapshot: "r1", sourceDevice: "desktop", usageStage: "audio-to-text", model: null, costUsd: null });
    expect(rows[1]).toMatchObject({ id: "c2", clientEventId: "c2", stepOrder: 2, stepIdSnapshot: "s2", costUsd: 0.1, usageStage: "embedding" });
    expect(rows[2]).toMatchObject({ stepOrder: 7, stepIdSnapshot: "custom", transcriptId: "other", sourceDevice: "cloud", usageStage: null });
    expect(Number.isNaN(Date.parse(rows[2].createdAt))).toBe(false);
  });
});

describe("parseAiUsageEventRecord", () => {
  it.each([
    { name: "fails the key test", input: { idempotencyKey: "k", kind: 5, provider: "p" }, expected: null },
    { name: "not an object", input: [row("k")], expected: null },
    {
      name: "takes the step from the context and no recipe",
      input: row("k", { stepIdSnapshot: "from-row", recipeIdSnapshot: undefined }),
      expected: { stepIdSnapshot: "ctx-step", stepOrder: 4, recipeIdSnapshot: null, transcriptId: "t", executionId: "e" },
    },
    {
      name: "keeps the row's own order",
      input: row("k", { stepOrder: 1, recipeIdSnapshot: "r" }),
      expected: { stepOrder: 1, recipeIdSnapshot: "r" },
    },
  ])("$name", ({ input, expected }) => {
    const parsed = parseAiUsageEventRecord(input, { transcriptId: "t", executionId: "e", stepId: "ctx-step", stepOrder: 4 });
    if (expected === null) expect(parsed).toBeNull();
    else expect(parsed).toMatchObject(expected);
  });
});

describe("mergeUsageEvents", () => {
  const at = (key: string, createdAt: string, extra: Record<string, unknown> = {}) => row(key, { createdAt, ...extra });

  it.each([
    {
      name: "a later version replaces the earlier one",
      existing: [at("k", "2024-05-01T10:00:00Z", { costUsd: null })],
      incoming: [at("k", "2024-05-01T10:00:00Z", { costUsd: 0.2 })],
      keys: ["k:0.2"],
    },
    {
      name: "rows without a key are dropped",
      existing: [{ kind: "ASR" }, at("", "2024-05-01T10:00:00Z"), null],
      incoming: [at("a", "2024-05-01T10:00:00Z")],
      keys: ["a:undefined"],
    },
    {
      name: "sorted by time, ties in first-appearance order, unparsable times last",
      existing: [at("late", "2024-05-02T00:00:00Z"), at("tie1", "2024-05-01T00:00:00Z"), at("bad1", "yesterday")],
      incoming: [at("bad2", ""), at("tie2", "2024-05-01T02:00:00+02:00"), at("early", "2024-04-30T23:59:59Z"), at("tie1", "2024-05-01T00:00:00Z", { costUsd: 1 })],
      keys: ["early:undefined", "tie1:1", "tie2:undefined", "late:undefined", "bad1:undefined", "bad2:undefined"],
    },
    { name: "no lists", existing: null, incoming: undefined, keys: [] },
  ])("$name", ({ existing, incoming, keys }) => {
    const merged = mergeUsageEvents<Record<string, unknown>>(existing, incoming);
    expect(merged.map((r) => `${r.idempotencyKey}:${r.costUsd}`)).toEqual(keys);
  });
});

describe("rollUpUsageFromEvents", () => {
  it("sums costs and tokens by stage", () => {
    const r = rollUpUsageFromEvents([
      row("a", { costUsd: 0.1, createdAt: "2024-05-01T10:00:00Z" }),
      row("b", { costUsd: 0.2, createdAt: "2024-05-03T10:00:00Z" }),
      row("c", { kind: "LLM_COMPLETION", costUsd: 0.05, inputTokens: 1000, outputTokens: 200, createdAt: "2024-05-02T10:00:00Z" }),
      row("d", { kind: "SOMETHING", costUsd: "1", inputTokens: Number.NaN }),
    ]);
    expect(r.totalAiCostUsd).toBeCloseTo(0.35, 12);
    expect(r.totalInputTokens).toBe(1000);
    expect(r.totalOutputTokens).toBe(200);
    expect(r.totalAsrCostUsd).toBeCloseTo(0.3, 12);
    expect(r.totalLlmCostUsd).toBe(0.05);
    expect(r.lastAiUsageAt).toBe("2024-05-03T10:00:00Z");
    expect(r.costByStage["audio-to-text"]).toBeCloseTo(0.3, 12);
    expect(r.costByStage).toMatchObject({ "text-to-text": 0.05, other: 0 });
    expect(r.tokensByStage).toEqual({ "audio-to-text": { in: 0, out: 0 }, "text-to-text": { in: 1000, out: 200 }, other: { in: 0, out: 0 } });
  });

  it.each([
    {
      name: "rows without costs give null totals and zero stage entries",
      rows: [row("a"), row("b", { kind: "LLM_EMBEDDING" })],
      expected: { totalAiCostUsd: null, totalInputTokens: null, totalOutputTokens: null, totalAsrCostUsd: null, totalLlmCostUsd: null, costByStageJson: { "audio-to-text": 0, embedding: 0 } },
    },
    {
      name: "no rows",
      rows: [],
      expected: { totalAiCostUsd: null, lastAiUsageAt: null, costByStage: {}, costByStageJson: null },
    },
  ])("$name", ({ rows, expected }) => {
    expect(rollUpUsageFromEvents(rows)).toMatchObject(expected);
  });
});
