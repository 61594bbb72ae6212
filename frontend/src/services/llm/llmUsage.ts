// The one road for the page's own language-model calls: run the model through the native
// command and, when the call belongs to a transcript, book it as one usage row in that
// transcript's ledger so its cost and token totals include these calls.
//
// Prompts, user text and answers are transcript content: they are never logged and never stored
// in the usage row.

import { errorText } from "@qeb/pipeline/errors";
import { updateTranscriptUsageLedger } from "@qeb/pipeline/ledger";
import { llmIdempotencyKey, type AiUsageEvent } from "@qeb/pipeline/usage";
import type { RunReplicateLlmResult } from "@/api/records";

/** What `runLlm` needs of the native side (the desktop API satisfies it). */
export interface LlmApi {
  runReplicateLlm: (systemPrompt: string, userText: string, modelVersion?: string | null) => Promise<RunReplicateLlmResult>;
}

export interface RunLlmRequest {
  systemPrompt: string;
  userText: string;
  /** Names the feature that made the call ("qa-llm-format", "matter-intel-summary", …). */
  stepId?: string;
  /** The transcript to book the call to; without it no usage row is made. */
  transcriptId?: string | null;
  modelVersion?: string | null;
}

export interface RunLlmResult {
  /** The answer with leading and trailing white space removed. */
  text: string;
  result: RunReplicateLlmResult;
}

export const DEFAULT_LLM_STEP_ID = "llm-text-completion";

/** Tokens estimated from a length in UTF-16 code units: a quarter, rounded up, never below 0. */
export function estimateTokens(chars: number): number {
  if (!Number.isFinite(chars) || chars <= 0) return 0;
  return Math.ceil(chars / 4);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const isNumber = (v: unknown): v is number => typeof v === "number" && !Number.isNaN(v);

/** The cost the service reports in its usage object: total_cost, cost, or billing.total_cost. */
export function usageCostUsd(usage: unknown): number | null {
  if (!isObject(usage)) return null;
  if (isNumber(usage.total_cost)) return usage.total_cost;
  if (isNumber(usage.cost)) return usage.cost;
  const billing = usage.billing;
  if (isObject(billing) && isNumber(billing.total_cost)) return billing.total_cost;
  return null;
}

function newEventId(predictionId: string): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === "function") {
    try {
      return c.randomUUID();
    } catch {
      /* not a secure context: fall through */
    }
  }
  return `evt_${predictionId}_${Date.now()}`;
}

const orNull = <T,>(v: T | undefined | null): T | null => (v === undefined ? null : v);

/** The usage row of one language-model call. */
export function buildLlmUsageEvent(
  transcriptId: string,
  reply: RunReplicateLlmResult,
  prompts: { systemPrompt: string; userText: string },
  stepId?: string,
): AiUsageEvent {
  const id = newEventId(reply.predictionId);
  const inputTokens = estimateTokens(prompts.systemPrompt.length + prompts.userText.length);
  const outputTokens = estimateTokens(typeof reply.text === "string" ? reply.text.length : 0);
  return {
    id,
    clientEventId: id,
    idempotencyKey: llmIdempotencyKey(transcriptId, reply.predictionId),
    kind: "LLM_COMPLETION",
    provider: "replicate",
    model: reply.model,
    createdAt: new Date().toISOString(),
    transcriptId,
    executionId: null,
    recipeIdSnapshot: null,
    stepIdSnapshot: stepId || DEFAULT_LLM_STEP_ID,
    stepOrder: null,
    audioSecondsBilled: null,
    inputTokens,
    outputTokens,
    totalTokens: inputTokens + outputTokens,
    costUsd: usageCostUsd(reply.usage),
    externalRequestId: orNull(reply.requestId),
    providerStatus: orNull(reply.predictionStatus),
    providerCreatedAt: orNull(reply.predictionCreatedAt),
    providerStartedAt: orNull(reply.predictionStartedAt),
    providerCompletedAt: orNull(reply.predictionCompletedAt),
    metadata: {
      predictionId: reply.predictionId,
      replicate: {
        predictionId: orNull(reply.predictionId),
        requestId: orNull(reply.requestId),
        status: orNull(reply.predictionStatus),
        createdAt: orNull(reply.predictionCreatedAt),
        startedAt: orNull(reply.predictionStartedAt),
        completedAt: orNull(reply.predictionCompletedAt),
        metrics: orNull(reply.metrics),
        usage: orNull(reply.usage),
        error: orNull(reply.predictionError),
      },
      metrics: orNull(reply.metrics),
      usage: orNull(reply.usage),
    },
    sourceDevice: "desktop",
    usageStage: "text-to-text",
  };
}

/** Runs one language-model call; a failure of the call reaches the caller unchanged and books
 *  nothing, a failure to book is only logged. */
export async function runLlm(api: LlmApi, request: RunLlmRequest): Promise<RunLlmResult> {
  const { systemPrompt, userText, stepId, transcriptId, modelVersion } = request;
  const result = await api.runReplicateLlm(systemPrompt, userText, modelVersion ?? null);
  const raw = typeof result?.text === "string" ? result.text : "";
  if (transcriptId) {
    try {
      const row = buildLlmUsageEvent(transcriptId, result, { systemPrompt, userText }, stepId);
      // The ledger's own queue keeps overlapping bookings of one transcript from losing rows.
      await updateTranscriptUsageLedger(transcriptId, [row]);
    } catch (err) {
      console.warn(`AI usage ledger append (${stepId || DEFAULT_LLM_STEP_ID}) skipped`, errorText(err));
    }
  }
  return { text: raw.trim(), result };
}
