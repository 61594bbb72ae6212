// AI usage rows: idempotency keys, normalisation, merge and roll-up.

import { isNumber, isPlainObject, nonEmptyText, usageRowsOf, type PlainObject } from "./util.ts";
import type { StepExecutionResult } from "../shapes/types.ts";

export type AiUsageKind = "ASR" | "LLM_COMPLETION" | "LLM_EMBEDDING" | "IMAGE_OR_AUDIO_MODEL" | "OTHER";
export type UsageStage = "audio-to-text" | "text-to-text" | "embedding";

export interface AiUsageEvent {
  id: string;
  clientEventId: string;
  idempotencyKey: string;
  kind: AiUsageKind | (string & {});
  provider: string;
  model: string | null;
  createdAt: string;
  transcriptId: string | null;
  executionId: string | null;
  recipeIdSnapshot: string | null;
  stepIdSnapshot: string | null;
  stepOrder: number | null;
  inputTokens: number | null;
  outputTokens: number | null;
  totalTokens: number | null;
  audioSecondsBilled: number | null;
  costUsd: number | null;
  externalRequestId: string | null;
  providerStatus: string | null;
  providerCreatedAt: string | null;
  providerStartedAt: string | null;
  providerCompletedAt: string | null;
  metadata: PlainObject | null;
  sourceDevice: string;
  usageStage: UsageStage | (string & {}) | null;
}

export interface UsageRollup {
  totalAiCostUsd: number | null;
  totalInputTokens: number | null;
  totalOutputTokens: number | null;
  lastAiUsageAt: string | null;
  totalAsrCostUsd: number | null;
  totalLlmCostUsd: number | null;
  costByStage: Record<string, number>;
  costByStageJson: Record<string, number> | null;
  tokensByStage: Record<string, { in: number; out: number }>;
}

export function stageForKind(kind: unknown): UsageStage | null {
  switch (kind) {
    case "ASR":
    case "IMAGE_OR_AUDIO_MODEL":
      return "audio-to-text";
    case "LLM_COMPLETION":
      return "text-to-text";
    case "LLM_EMBEDDING":
      return "embedding";
    default:
      return null;
  }
}

export function asrIdempotencyKey(transcriptId: string, stepId: string, predictionId: string): string {
  return `asr:${transcriptId}:${stepId}:${predictionId}`;
}

export function llmIdempotencyKey(transcriptId: string, predictionId: string): string {
  return `llm:${transcriptId}:${predictionId}`;
}

function hasUsageKeys(row: unknown): row is PlainObject & { idempotencyKey: string; kind: string; provider: string } {
  return (
    isPlainObject(row) &&
    typeof row.idempotencyKey === "string" &&
    typeof row.kind === "string" &&
    typeof row.provider === "string"
  );
}

interface NormaliseContext {
  transcriptId: string | null;
  executionId: string | null;
  recipeIdSnapshot: string | null;
  stepIdSnapshot: string | null;
  stepOrder: number | null;
}

// Field order here is the stored order of a usage row.
function normaliseRow(row: PlainObject & { idempotencyKey: string; kind: string; provider: string }, ctx: NormaliseContext): AiUsageEvent {
  const id = nonEmptyText(row.id) ?? nonEmptyText(row.clientEventId) ?? `evt_${row.idempotencyKey}`;
  const v = <T>(key: string): T | null => (row[key] ?? null) as T | null;
  return {
    id,
    clientEventId: nonEmptyText(row.clientEventId) ?? id,
    idempotencyKey: row.idempotencyKey,
    kind: row.kind,
    provider: row.provider,
    model: v<string>("model"),
    createdAt: nonEmptyText(row.createdAt) ?? new Date().toISOString(),
    transcriptId: (row.transcriptId as string | undefined) ?? ctx.transcriptId,
    executionId: (row.executionId as string | undefined) ?? ctx.executionId,
    recipeIdSnapshot: (row.recipeIdSnapshot as string | undefined) ?? ctx.recipeIdSnapshot,
    stepIdSnapshot: ctx.stepIdSnapshot,
    stepOrder: isNumber(row.stepOrder) ? row.stepOrder : ctx.stepOrder,
    inputTokens: v<number>("inputTokens"),
    outputTokens: v<number>("outputTokens"),
    totalTokens: v<number>("totalTokens"),
    audioSecondsBilled: v<number>("audioSecondsBilled"),
    costUsd: v<number>("costUsd"),
    externalRequestId: v<string>("externalRequestId"),
    providerStatus: v<string>("providerStatus"),
    providerCreatedAt: v<string>("providerCreatedAt"),
    providerStartedAt: v<string>("providerStartedAt"),
    providerCompletedAt: v<string>("providerCompletedAt"),
    metadata: v<PlainObject>("metadata"),
    sourceDevice: (row.sourceDevice as string | undefined) ?? "desktop",
    usageStage: (row.usageStage as string | undefined) ?? stageForKind(row.kind),
  };
}

export interface CollectUsageContext {
  transcriptId?: string | null;
  executionId?: string | null;
  recipeId?: string | null;
}

/** All usage rows of a run's step results, normalised; rows without the three key fields are skipped. */
export function collectAiUsageFromStepResults(
  stepResults: readonly StepExecutionResult[] | null | undefined,
  context: CollectUsageContext = {},
): AiUsageEvent[] {
  const out: AiUsageEvent[] = [];
  let order = 0;
  for (const result of stepResults ?? []) {
    for (const row of usageRowsOf(result?.metadata)) {
      if (!hasUsageKeys(row)) continue;
      out.push(
        normaliseRow(row, {
          transcriptId: context.transcriptId ?? null,
          executionId: context.executionId ?? null,
          recipeIdSnapshot: context.recipeId ?? null,
          stepIdSnapshot: (row.stepIdSnapshot as string | undefined) ?? result.stepId ?? null,
          stepOrder: order,
        }),
      );
    }
    order += 1;
  }
  return out;
}

export interface ParseUsageContext {
  transcriptId?: string | null;
  executionId?: string | null;
  stepId?: string | null;
  stepOrder?: number | null;
}

/** Normalises one row, or null when it lacks a text idempotencyKey, kind or provider. */
export function parseAiUsageEventRecord(row: unknown, context: ParseUsageContext = {}): AiUsageEvent | null {
  if (!hasUsageKeys(row)) return null;
  return normaliseRow(row, {
    transcriptId: context.transcriptId ?? null,
    executionId: context.executionId ?? null,
    recipeIdSnapshot: null,
    stepIdSnapshot: context.stepId ?? (row.stepIdSnapshot as string | undefined) ?? null,
    stepOrder: context.stepOrder ?? null,
  });
}

function timeOf(row: PlainObject): number {
  const t = typeof row.createdAt === "string" ? Date.parse(row.createdAt) : Number.NaN;
  // Unparsable times sort last, in first-appearance order.
  return Number.isNaN(t) ? Number.POSITIVE_INFINITY : t;
}

/**
 * One row per idempotency key, the latest version winning; sorted by creation
 * time, ties (and unparsable times) in the order each key first appeared.
 */
export function mergeUsageEvents<T extends object = AiUsageEvent>(existing: readonly unknown[] | null | undefined, incoming: readonly unknown[] | null | undefined): T[] {
  const byKey = new Map<string, PlainObject>();
  for (const list of [existing, incoming]) {
    if (!Array.isArray(list)) continue;
    for (const row of list) {
      if (!isPlainObject(row)) continue;
      const key = nonEmptyText(row.idempotencyKey);
      if (key === undefined) continue;
      byKey.set(key, row);
    }
  }
  const rows = [...byKey.values()].map((row) => ({ row, t: timeOf(row) }));
  rows.sort((a, b) => (a.t === b.t ? 0 : a.t - b.t));
  return rows.map((r) => r.row as T);
}

export function rollUpUsageFromEvents(rows: readonly unknown[] | null | undefined): UsageRollup {
  let cost = 0;
  let tokensIn = 0;
  let tokensOut = 0;
  let last: string | null = null;
  const costByStage: Record<string, number> = {};
  const tokensByStage: Record<string, { in: number; out: number }> = {};
  for (const row of rows ?? []) {
    if (!isPlainObject(row)) continue;
    const c = isNumber(row.costUsd) ? row.costUsd : 0;
    const i = isNumber(row.inputTokens) ? row.inputTokens : 0;
    const o = isNumber(row.outputTokens) ? row.outputTokens : 0;
    cost += c;
    tokensIn += i;
    tokensOut += o;
    if (typeof row.createdAt === "string" && (last === null || row.createdAt > last)) last = row.createdAt;
    const stage = nonEmptyText(row.usageStage) ?? stageForKind(row.kind) ?? "other";
    costByStage[stage] = (costByStage[stage] ?? 0) + c;
    const t = (tokensByStage[stage] ??= { in: 0, out: 0 });
    t.in += i;
    t.out += o;
  }
  const orNull = (n: number | undefined) => (n ? n : null);
  return {
    totalAiCostUsd: orNull(cost),
    totalInputTokens: orNull(tokensIn),
    totalOutputTokens: orNull(tokensOut),
    lastAiUsageAt: last,
    totalAsrCostUsd: orNull(costByStage["audio-to-text"]),
    totalLlmCostUsd: orNull(costByStage["text-to-text"]),
    costByStage,
    costByStageJson: Object.keys(costByStage).length > 0 ? costByStage : null,
    tokensByStage,
  };
}
