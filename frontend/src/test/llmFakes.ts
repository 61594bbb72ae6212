import type { RunReplicateLlmResult } from "@/api/records";

/** A reply of the language-model command as the back end sends it. */
export function llmReply(text: string, predictionId = "p1", extra: Partial<RunReplicateLlmResult> = {}): RunReplicateLlmResult {
  return {
    text,
    predictionId,
    model: "meta/llama",
    metrics: { predict_time: 1 },
    usage: { total_cost: 0.0021 },
    predictionStatus: "succeeded",
    predictionCreatedAt: "2024-05-01T10:00:00Z",
    predictionStartedAt: "2024-05-01T10:00:01Z",
    predictionCompletedAt: "2024-05-01T10:00:02Z",
    predictionError: null,
    requestId: "req-1",
    ...extra,
  };
}
