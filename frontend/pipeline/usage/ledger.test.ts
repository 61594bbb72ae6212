import { afterEach, describe, expect, it } from "vitest";
import { setPipelineInvoke } from "../invoke.ts";
import { deferred } from "../testing/deferred.ts";
import { installFakeInvoke } from "../testing/fakeInvoke.ts";
import { installFakeTranscriptStore } from "../testing/fakeStore.ts";
import { updateTranscriptUsageLedger, withTranscriptLedger } from "./ledger.ts";

afterEach(() => {
  setPipelineInvoke(null);
});

const usageRow = (key: string, extra: Record<string, unknown> = {}) => ({
  id: key,
  idempotencyKey: key,
  kind: "ASR",
  provider: "replicate",
  createdAt: "2024-05-01T10:00:00Z",
  costUsd: 0.01,
  ...extra,
});

function setUp(storedUsageEvents?: string) {
  const fake = installFakeInvoke();
  const store = installFakeTranscriptStore(fake);
  store.put({ id: "t1", usageEvents: storedUsageEvents });
  return { fake, store };
}

describe("usage ledger update", () => {
  it("20 simultaneous updates of one transcript keep all 20 rows", async () => {
    const { store } = setUp();
    await Promise.all(Array.from({ length: 20 }, (_, i) => updateTranscriptUsageLedger("t1", [usageRow(`k${i}`)])));
    expect(store.usageEvents("t1")).toHaveLength(20);
    expect(store.rows.get("t1")!.totalAiCostUsd).toBeCloseTo(0.2, 12);
  });

  it("merges into the stored rows and writes the roll-up, token totals as integers", async () => {
    const { store, fake } = setUp(JSON.stringify([usageRow("old", { costUsd: null, inputTokens: 10.4 })]));
    const seen: number[] = [];
    const update = await updateTranscriptUsageLedger(
      "t1",
      [usageRow("old", { costUsd: 0.3, inputTokens: 10.4 }), usageRow("llm", { kind: "LLM_COMPLETION", costUsd: 0.05, inputTokens: 5.3, outputTokens: 2 })],
      { beforeWrite: ({ merged }) => void seen.push(merged.length) },
    );
    expect(seen).toEqual([2]);
    expect(update.rollup.totalInputTokens).toBeCloseTo(15.7, 12);
    const [args] = fake.callsOf("update_transcript_usage_ledger");
    expect(args).toMatchObject({ id: "t1", totalInputTokens: 16, totalOutputTokens: 2, totalAsrCostUsd: 0.3, totalLlmCostUsd: 0.05, lastAiUsageAt: "2024-05-01T10:00:00Z" });
    expect(JSON.parse(args.costByStageJson as string)).toEqual({ "audio-to-text": 0.3, "text-to-text": 0.05 });
    expect(store.usageEvents("t1").map((r: any) => [r.idempotencyKey, r.costUsd])).toEqual([["old", 0.3], ["llm", 0.05]]);
  });

  it.each([
    { name: "unreadable stored text", stored: "{not json" },
    { name: "stored text that is not a list", stored: '{"a":1}' },
    { name: "no stored text", stored: undefined },
  ])("$name counts as no rows", async ({ stored }) => {
    const { store } = setUp(stored);
    await updateTranscriptUsageLedger("t1", [usageRow("k")]);
    expect(store.usageEvents("t1").map((r: any) => r.idempotencyKey)).toEqual(["k"]);
  });

  it("a failed update rejects with the command's text and does not hold up the next one", async () => {
    const { fake, store } = setUp();
    const read = fake.handlerOf("get_transcript")!;
    let failures = 1;
    fake.on("get_transcript", (args, call) => {
      if (failures-- > 0) throw "database is locked";
      return read(args, call);
    });
    const failed = updateTranscriptUsageLedger("t1", [usageRow("a")]);
    const next = updateTranscriptUsageLedger("t1", [usageRow("b")]);
    await expect(failed).rejects.toBe("database is locked");
    await next;
    expect(store.usageEvents("t1").map((r: any) => r.idempotencyKey)).toEqual(["b"]);
  });
});

describe("withTranscriptLedger", () => {
  it("runs tasks of one transcript one after another, and of different transcripts side by side", async () => {
    const order: string[] = [];
    const gateA = deferred();
    const a1 = withTranscriptLedger("A", async () => {
      order.push("A1 start");
      await gateA.promise;
      order.push("A1 end");
    });
    const a2 = withTranscriptLedger("A", () => void order.push("A2"));
    const b1 = withTranscriptLedger("B", () => void order.push("B1"));
    await b1;
    expect(order).toEqual(["A1 start", "B1"]);
    gateA.resolve();
    await Promise.all([a1, a2]);
    expect(order).toEqual(["A1 start", "B1", "A1 end", "A2"]);
  });
});
