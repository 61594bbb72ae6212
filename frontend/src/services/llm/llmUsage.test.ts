import { setPipelineInvoke } from "@qeb/pipeline/invoke";
import { createFakeInvoke, installFakeTranscriptStore, type FakeTranscriptStore } from "@qeb/pipeline/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RunReplicateLlmResult } from "@/api/records";
import { llmReply } from "@/test/llmFakes";
import { buildLlmUsageEvent, estimateTokens, runLlm, usageCostUsd, type LlmApi } from "./llmUsage";


let store: FakeTranscriptStore;
let fake: ReturnType<typeof createFakeInvoke>;

beforeEach(() => {
  fake = createFakeInvoke();
  store = installFakeTranscriptStore(fake);
  store.put({ id: "t1", usageEvents: "[]" });
  setPipelineInvoke(fake.invoke);
});
afterEach(() => {
  setPipelineInvoke(null);
  vi.restoreAllMocks();
});

describe("token and cost estimates", () => {
  it.each([
    [1003, 251],
    [0, 0],
    [13, 4],
    [-5, 0],
  ])("%d characters are %d tokens", (chars, tokens) => expect(estimateTokens(chars)).toBe(tokens));

  it.each([
    [{ total_cost: 0.0021 }, 0.0021],
    [{ billing: { total_cost: 0.5 } }, 0.5],
    [{ cost: "0.1" }, null],
    [{ total_cost: Number.NaN, cost: 0.3 }, 0.3],
    [null, null],
    [[0.1], null],
  ])("usage %j costs %j", (usage, cost) => expect(usageCostUsd(usage)).toBe(cost));
});

describe("the usage row", () => {
  it("counts a 1,000-character system prompt and a 3-character text as 251 input tokens, and stores no text", () => {
    const row = buildLlmUsageEvent("t1", llmReply(""), { systemPrompt: "s".repeat(1000), userText: "abc" }, "qa-llm-format");
    expect(row).toMatchObject({
      idempotencyKey: "llm:t1:p1",
      kind: "LLM_COMPLETION",
      provider: "replicate",
      model: "meta/llama",
      stepIdSnapshot: "qa-llm-format",
      inputTokens: 251,
      outputTokens: 0,
      totalTokens: 251,
      costUsd: 0.0021,
      externalRequestId: "req-1",
      providerStatus: "succeeded",
      sourceDevice: "desktop",
      usageStage: "text-to-text",
      executionId: null,
      metadata: { predictionId: "p1", replicate: { predictionId: "p1", requestId: "req-1", error: null } },
    });
    expect(row.id).toBe(row.clientEventId);
    expect(row.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(JSON.stringify(row)).not.toContain("sss");
  });

  it("falls back to an evt_ id without a random UUID source, and to the generic step id", () => {
    vi.spyOn(globalThis.crypto, "randomUUID").mockImplementation(() => {
      throw new Error("insecure context");
    });
    const row = buildLlmUsageEvent("t1", llmReply("x", "p7"), { systemPrompt: "", userText: "" });
    expect(row.id).toMatch(/^evt_p7_\d+$/);
    expect(row.stepIdSnapshot).toBe("llm-text-completion");
  });
});

describe("runLlm", () => {
  const api = (reply: (sys: string, user: string) => Promise<RunReplicateLlmResult>): LlmApi => ({
    runReplicateLlm: vi.fn(reply),
  });

  it("trims the answer but counts output tokens on the untrimmed text, and books one row", async () => {
    const raw = "  0123456789\n"; // 13 characters
    const r = await runLlm(api(async () => llmReply(raw)), { systemPrompt: "s", userText: "u", stepId: "qa-llm-format", transcriptId: "t1" });
    expect(r.text).toBe("0123456789");
    const rows = store.usageEvents("t1") as Array<Record<string, unknown>>;
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ outputTokens: 4, stepIdSnapshot: "qa-llm-format" });
    expect(store.rows.get("t1")!.totalInputTokens).toBe(1);
  });

  it("without a transcript id touches no transcript", async () => {
    await runLlm(api(async () => llmReply("ok")), { systemPrompt: "s", userText: "u" });
    expect(fake.calls).toEqual([]);
  });

  it("passes a native failure on unchanged and books nothing", async () => {
    const message = "Replicate token not configured. Add one in Settings → API Tokens.";
    await expect(
      runLlm(api(() => Promise.reject(message)), { systemPrompt: "s", userText: "u", transcriptId: "t1" }),
    ).rejects.toBe(message);
    expect(fake.calls).toEqual([]);
  });

  it("still returns the answer when the booking fails, with a warning that holds no text of the call", async () => {
    fake.on("update_transcript_usage_ledger", () => {
      throw "database is locked";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const r = await runLlm(api(async () => llmReply("secret answer")), {
      systemPrompt: "prompt",
      userText: "user words",
      stepId: "matter-intel-summary",
      transcriptId: "t1",
    });
    expect(r.text).toBe("secret answer");
    expect(warn).toHaveBeenCalledWith("AI usage ledger append (matter-intel-summary) skipped", "database is locked");
    expect(JSON.stringify(warn.mock.calls)).not.toMatch(/secret answer|user words|prompt"/);
  });

  it("keeps both rows of two overlapping calls for one transcript", async () => {
    let n = 0;
    const slow = api(async () => {
      const id = `p${++n}`;
      await new Promise((r) => setTimeout(r, 5));
      return llmReply("answer", id);
    });
    await Promise.all([
      runLlm(slow, { systemPrompt: "a", userText: "x", stepId: "matter-intel-summary", transcriptId: "t1" }),
      runLlm(slow, { systemPrompt: "b", userText: "x", stepId: "matter-intel-entities", transcriptId: "t1" }),
    ]);
    const keys = (store.usageEvents("t1") as Array<{ idempotencyKey: string }>).map((r) => r.idempotencyKey).sort();
    expect(keys).toEqual(["llm:t1:p1", "llm:t1:p2"]);
  });
});
