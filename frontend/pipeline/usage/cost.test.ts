import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { consoleLines } from "../testing/console.ts";
import { FAKE_HF_TOKEN } from "../testing/secrets.ts";
import type { StepExecutionResult } from "../shapes/types.ts";
import {
  enrichReplicateAiUsageCostsInMetadata,
  enrichStepResultsWithReplicateCosts,
  getPredictionIdFromUsageRow,
  replicateCostFromPrediction,
  replicatePredictTimeSeconds,
  replicateUsageCostUsd,
  shouldDispatchUsageAiEvent,
  summarizeReplicateUsage,
  type FetchPredictionForCost,
  type PredictionCostAnswer,
} from "./cost.ts";

describe("prices", () => {
  it.each([
    [{ total_cost: 0.0123 }, 0.0123],
    [{ billing: { total_cost: 0.5 } }, 0.5],
    [{ total_cost: Number.NaN, cost: 0.2 }, 0.2],
    [{ total_cost: 0 }, 0],
    [{ cost: "0.1" }, null],
    ["0.1", null],
    [null, null],
  ])("reported cost of %j is %s", (usage, cost) => {
    expect(replicateUsageCostUsd(usage)).toBe(cost);
  });

  it.each([
    [{ predict_time: 12 }, 12],
    [{ predictTime: 3 }, 3],
    [{ predict_time: -1, total_time: 5 }, 5],
    [{ predict_time: Number.NaN, totalTime: 0 }, 0],
    [{ predict_time: "12" }, null],
    [null, null],
  ])("prediction seconds of %j are %s", (metrics, seconds) => {
    expect(replicatePredictTimeSeconds(metrics)).toBe(seconds);
  });

  it.each([
    { name: "reported cost wins", input: { usage: { total_cost: 0.2 }, metrics: { predict_time: 100 } }, cost: 0.2 },
    { name: "zero reported cost falls through to time × rate", input: { usage: { total_cost: 0 }, metrics: { predict_time: 100 }, model: "owner/WhisperX-large" }, cost: 0.0975 },
    { name: "no model name uses the recognition rate", input: { metrics: { total_time: 10 } }, cost: 0.00975 },
    { name: "other hardware names with the same rate", input: { metrics: { predict_time: 10 }, model: "x/A40-Large-thing" }, cost: 0.00975 },
    { name: "a model without a rate uses billed audio", input: { metrics: { predict_time: 100 }, model: "meta/meta-llama-3-70b-instruct", audioSecondsBilled: 90 }, cost: 0.015 },
    { name: "a caller's audio price", input: { audioSecondsBilled: 120, costPerAudioMinute: 0.02 }, cost: 0.04 },
    { name: "a zero audio price gives nothing", input: { audioSecondsBilled: 120, costPerAudioMinute: 0 }, cost: null },
    { name: "nothing to price", input: { metrics: { predict_time: 100 }, model: "meta/meta-llama-3-70b-instruct" }, cost: null },
  ])("$name", ({ input, cost }) => {
    const got = replicateCostFromPrediction(input);
    if (cost === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(cost, 12);
  });

  it("traces why a known prediction could not be priced", () => {
    replicateCostFromPrediction({ usage: "odd", model: "m/llama" }, { predictionId: "p1", transcriptId: "t1" });
    replicateCostFromPrediction({ usage: { credits: 3 }, model: "m/llama" }, { predictionId: "p1" });
    replicateCostFromPrediction({ usage: null, model: "m/llama" }, { predictionId: "p2" });
    replicateCostFromPrediction({ usage: "odd" }); // no prediction id: nothing traced
    expect(consoleLines("info")).toEqual([
      '[qeb:usage] parse_cost transcript=t1 prediction=p1 — usage payload is not an object {"usageType":"string"}',
      '[qeb:usage] parse_cost prediction=p1 — no parseable USD field on Replicate usage {"usageSummary":{"keys":["credits"]}}',
      '[qeb:usage] parse_cost prediction=p2 — Replicate usage null — could not estimate cost (no predict_time or audio duration) {"predictSec":null,"usageSummary":{"shape":"null","raw":null}}',
    ]);
  });

  it.each([
    [null, { shape: "null", raw: null }],
    [5, { shape: "number", raw: 5 }],
    [{ total_cost: 1, billing: { total_cost: 2 } }, { keys: ["total_cost", "billing"], total_cost: 1, cost: undefined, billing_total_cost: 2 }],
  ])("summary of %j", (usage, summary) => {
    expect(summarizeReplicateUsage(usage)).toEqual(summary);
  });
});

describe("billable rows", () => {
  it.each([
    { row: { metadata: { replicate: { predictionId: "p1" }, predictionId: "p2" } }, id: "p1", billable: true },
    { row: { metadata: { replicate: { predictionId: "" }, predictionId: "p2" } }, id: "p2", billable: true },
    { row: { metadata: {}, externalRequestId: "r1" }, id: undefined, billable: true },
    { row: { metadata: { replicate: {} }, externalRequestId: "" }, id: undefined, billable: false },
    { row: null, id: undefined, billable: false },
  ])("$row", ({ row, id, billable }) => {
    expect(getPredictionIdFromUsageRow(row)).toBe(id);
    expect(shouldDispatchUsageAiEvent(row)).toBe(billable);
  });
});

const replicateRow = (predictionId: string, extra: Record<string, unknown> = {}) => ({
  idempotencyKey: `asr:t1:step:${predictionId}`,
  kind: "ASR",
  provider: "replicate",
  model: "owner/whisperx",
  transcriptId: "t1",
  costUsd: null,
  metadata: { replicate: { predictionId, requestId: "req-0" } },
  ...extra,
});

// A fetch that answers from a script, one entry per call (the last repeats).
function scriptedFetch(script: (PredictionCostAnswer | null | Error)[]) {
  const calls: string[] = [];
  const fetch: FetchPredictionForCost = async (id) => {
    const answer = script[Math.min(calls.length, script.length - 1)];
    calls.push(id);
    if (answer instanceof Error) throw answer;
    return answer;
  };
  return { fetch, calls };
}

describe("enrichment of one step's rows", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("polls until a cost is known, 900 ms apart, and records the poll", async () => {
    const { fetch, calls } = scriptedFetch([null, new Error("HTTP error: 503"), { usage: { total_cost: 0.04 }, metrics: { predict_time: 3 }, requestId: "req-9" }]);
    const metadata = { aiUsage: [replicateRow("p1")], other: 1 };
    const done = enrichReplicateAiUsageCostsInMetadata(metadata, fetch);

    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(899);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(900);
    const out = await done;

    expect(calls).toEqual(["p1", "p1", "p1"]);
    const [row] = out!.aiUsage as Record<string, any>[];
    expect(row.costUsd).toBe(0.04);
    expect(row.externalRequestId).toBe("req-9");
    expect(row.metadata.replicate).toEqual({ predictionId: "p1", requestId: "req-9", usage: { total_cost: 0.04 }, metrics: { predict_time: 3 } });
    expect(row.metadata.replicatePay).toMatchObject({ predictionId: "p1", requestId: "req-9", pollAttempt: 3 });
    expect(out!.other).toBe(1);
    expect(metadata.aiUsage[0].costUsd).toBeNull(); // the input is not changed
  });

  it("gives up after the attempts without cost, keeping the row's cost", async () => {
    const { fetch, calls } = scriptedFetch([{ usage: null, metrics: null, requestId: null }]);
    const done = enrichReplicateAiUsageCostsInMetadata({ aiUsage: [replicateRow("p1", { model: "m/llama", costUsd: 0.5 })] }, fetch, { pollAttempts: 3, pollDelayMs: 10 });
    await vi.advanceTimersByTimeAsync(20);
    const out = await done;
    expect(calls).toHaveLength(3);
    const [row] = out!.aiUsage as Record<string, any>[];
    expect(row.costUsd).toBe(0.5);
    expect(row.externalRequestId).toBe("req-0");
    expect(consoleLines("info")).toContain('[qeb:usage] enrich_metadata transcript=t1 prediction=p1 — enrichment finished with cost {"costUsd":0.5,"usageSummary":{"shape":"null","raw":null}}');
  });

  it.each([
    { options: { pollAttempts: 0 }, fetches: 1 },
    { options: { pollAttempts: -3, pollDelayMs: -5 }, fetches: 1 },
    { options: {}, fetches: 5 },
  ])("attempts with $options: $fetches", async ({ options, fetches }) => {
    const { fetch, calls } = scriptedFetch([null]);
    const done = enrichReplicateAiUsageCostsInMetadata({ aiUsage: replicateRow("p1") }, fetch, options);
    await vi.advanceTimersByTimeAsync(10_000);
    await done;
    expect(calls).toHaveLength(fetches);
  });

  it("keeps only usage, metrics and request id from an answer that echoes its inputs", async () => {
    const answer = { usage: { total_cost: 0.01 }, metrics: {}, requestId: "r", input: { huggingface_access_token: FAKE_HF_TOKEN } };
    const out = await enrichReplicateAiUsageCostsInMetadata({ aiUsage: [replicateRow("p1")] }, async () => answer as PredictionCostAnswer);
    expect(JSON.stringify(out)).not.toContain(FAKE_HF_TOKEN);
  });

  it.each([
    { name: "no metadata", metadata: undefined, result: "nothing" },
    { name: "no rows", metadata: { aiUsage: [] }, result: "nothing" },
    { name: "rows of other providers or without prediction id", metadata: { aiUsage: [{ provider: "other" }, 7, { provider: "replicate", idempotencyKey: "k", metadata: {} }] }, result: "same" },
  ])("$name → $result", async ({ metadata, result }) => {
    const { fetch, calls } = scriptedFetch([null]);
    const out = await enrichReplicateAiUsageCostsInMetadata(metadata, fetch);
    expect(calls).toHaveLength(0);
    if (result === "nothing") expect(out).toBeUndefined();
    else expect(out).toBe(metadata);
  });

  it("a single row stays a single row; a skipped row is traced", async () => {
    const { fetch } = scriptedFetch([{ usage: { total_cost: 0.3 } }]);
    const single = await enrichReplicateAiUsageCostsInMetadata({ aiUsage: replicateRow("p1") }, fetch);
    expect(single!.aiUsage).toMatchObject({ costUsd: 0.3 });
    await enrichReplicateAiUsageCostsInMetadata({ aiUsage: { provider: "replicate", idempotencyKey: "k9", metadata: {} } }, fetch);
    expect(consoleLines("info")).toContain('[qeb:usage] enrich_metadata — replicate row skipped — no predictionId in metadata {"idempotencyKey":"k9","provider":"replicate"}');
  });
});

describe("final cost pass", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("polls 8 times, 1200 ms apart, and passes other results through", async () => {
    const { fetch, calls } = scriptedFetch([null]);
    const results: StepExecutionResult[] = [
      { stepId: "a", stepName: "A", success: true, executionTime: 1 },
      { stepId: "b", stepName: "B", success: true, executionTime: 1, metadata: { aiUsage: [replicateRow("p1")] } },
    ];
    const done = enrichStepResultsWithReplicateCosts(results, fetch);
    await vi.advanceTimersByTimeAsync(7 * 1200 - 1);
    expect(calls).toHaveLength(7);
    await vi.advanceTimersByTimeAsync(1);
    const out = await done;
    expect(calls).toHaveLength(8);
    expect(out[0]).toBe(results[0]);
    expect(out[1]).not.toBe(results[1]);
    expect(consoleLines("info")).toContain('[qeb:usage] enrich_recipe — final cost pass over 2 step result(s) {"pollAttempts":8,"pollDelayMs":1200}');
  });

  it("a result whose enrichment fails is traced and kept", async () => {
    const broken = { idempotencyKey: "k", get provider(): string { throw new Error("bad row"); } };
    const results: StepExecutionResult[] = [{ stepId: "x", stepName: "X", success: true, executionTime: 1, metadata: { aiUsage: [broken] } }];
    const out = await enrichStepResultsWithReplicateCosts(results, scriptedFetch([null]).fetch);
    expect(out).toEqual(results);
    expect(consoleLines("info")).toContain('[qeb:usage] enrich_recipe — step enrich failed {"stepId":"x","error":"bad row"}');
  });
});
