// Pricing of AI usage rows and the enrichment passes that re-read a
// prediction from the AI service until its cost is known.

import { errorText } from "../errors.ts";
import type { StepExecutionResult } from "../shapes/types.ts";
import { usageTraceLog, type UsageTraceIds } from "./trace.ts";
import { isNumber, isPlainObject, nonEmptyText, sleep, type PlainObject } from "./util.ts";

/** USD per second of prediction time on the recognition hardware. */
export const REPLICATE_L40S_USD_PER_SEC = 0.000975;
export const DEFAULT_COST_PER_AUDIO_MINUTE = 0.01;
export const DEFAULT_POLL_ATTEMPTS = 5;
export const DEFAULT_POLL_DELAY_MS = 900;
export const FINAL_PASS_POLL_ATTEMPTS = 8;
export const FINAL_PASS_POLL_DELAY_MS = 1200;

export interface PredictionCostAnswer {
  usage?: unknown;
  metrics?: unknown;
  requestId?: string | null;
}

/** Re-reads a prediction; null (or a throw) when it cannot be read. */
export type FetchPredictionForCost = (predictionId: string) => Promise<PredictionCostAnswer | null | undefined>;

export interface EnrichOptions {
  pollAttempts?: number;
  pollDelayMs?: number;
}

interface CostIds {
  predictionId?: string | null;
  transcriptId?: string | null;
}

function traceIds(ids: CostIds | undefined): UsageTraceIds {
  return { transcriptId: ids?.transcriptId ?? undefined, predictionId: ids?.predictionId ?? undefined };
}

export function replicatePredictTimeSeconds(metrics: unknown): number | null {
  if (!isPlainObject(metrics)) return null;
  for (const key of ["predict_time", "predictTime", "total_time", "totalTime"]) {
    const v = metrics[key];
    if (isNumber(v) && v >= 0) return v;
  }
  return null;
}

export function summarizeReplicateUsage(usage: unknown): PlainObject {
  if (!isPlainObject(usage)) {
    const shape = usage === null ? "null" : Array.isArray(usage) ? "array" : typeof usage;
    return { shape, raw: usage };
  }
  return {
    keys: Object.keys(usage),
    total_cost: usage.total_cost,
    cost: usage.cost,
    billing_total_cost: isPlainObject(usage.billing) ? usage.billing.total_cost : undefined,
  };
}

export function replicateUsageCostUsd(usage: unknown, ids?: CostIds): number | null {
  if (usage === undefined || usage === null) return null;
  if (!isPlainObject(usage)) {
    if (ids?.predictionId) {
      usageTraceLog("parse_cost", "usage payload is not an object", { usageType: typeof usage }, traceIds(ids));
    }
    return null;
  }
  const billing = isPlainObject(usage.billing) ? usage.billing.total_cost : undefined;
  for (const v of [usage.total_cost, usage.cost, billing]) {
    if (isNumber(v)) return v;
  }
  if (ids?.predictionId) {
    usageTraceLog(
      "parse_cost",
      "no parseable USD field on Replicate usage",
      { usageSummary: summarizeReplicateUsage(usage) },
      traceIds(ids),
    );
  }
  return null;
}

function ratePerSecondForModel(model: unknown): number | null {
  if (typeof model !== "string" || model === "") return REPLICATE_L40S_USD_PER_SEC;
  const m = model.toLowerCase();
  if (m.includes("whisperx") || m.includes("l40") || m.includes("a40-large")) return REPLICATE_L40S_USD_PER_SEC;
  return null;
}

export interface PredictionCostInput {
  usage?: unknown;
  metrics?: unknown;
  model?: string | null;
  audioSecondsBilled?: number | null;
  costPerAudioMinute?: number | null;
}

/** The first positive cost among: the reported cost, prediction time × rate, billed audio × price. */
export function replicateCostFromPrediction(input: PredictionCostInput, ids?: CostIds): number | null {
  const reported = replicateUsageCostUsd(input.usage, ids);
  if (reported !== null && reported > 0) return reported;

  const predictSec = replicatePredictTimeSeconds(input.metrics);
  const ratePerSec = ratePerSecondForModel(input.model);
  if (predictSec !== null && ratePerSec !== null && predictSec * ratePerSec > 0) {
    const costUsd = predictSec * ratePerSec;
    usageTraceLog("parse_cost", "estimated costUsd from metrics.predict_time", { predictSec, ratePerSec, costUsd }, traceIds(ids));
    return costUsd;
  }

  const seconds = input.audioSecondsBilled;
  const costPerMinute = input.costPerAudioMinute ?? DEFAULT_COST_PER_AUDIO_MINUTE;
  if (isNumber(seconds) && seconds > 0 && costPerMinute > 0) {
    const costUsd = (seconds / 60) * costPerMinute;
    usageTraceLog(
      "parse_cost",
      "estimated costUsd from audio duration",
      { audioSecondsBilled: seconds, costPerMinute, costUsd },
      traceIds(ids),
    );
    return costUsd;
  }

  if (ids?.predictionId && (input.usage === undefined || input.usage === null)) {
    usageTraceLog(
      "parse_cost",
      "Replicate usage null — could not estimate cost (no predict_time or audio duration)",
      { predictSec, usageSummary: summarizeReplicateUsage(input.usage ?? null) },
      traceIds(ids),
    );
  }
  return null;
}

export function getPredictionIdFromUsageRow(row: unknown): string | undefined {
  if (!isPlainObject(row) || !isPlainObject(row.metadata)) return undefined;
  const meta = row.metadata;
  const fromReplicate = isPlainObject(meta.replicate) ? nonEmptyText(meta.replicate.predictionId) : undefined;
  return fromReplicate ?? nonEmptyText(meta.predictionId);
}

export function shouldDispatchUsageAiEvent(row: unknown): boolean {
  if (!isPlainObject(row)) return false;
  return getPredictionIdFromUsageRow(row) !== undefined || nonEmptyText(row.externalRequestId) !== undefined;
}

function attemptsOf(options: EnrichOptions | undefined, fallback: number): number {
  const v = options?.pollAttempts ?? fallback;
  return Math.max(1, Number.isNaN(v) ? fallback : v);
}

function delayOf(options: EnrichOptions | undefined, fallback: number): number {
  const v = options?.pollDelayMs ?? fallback;
  return Math.max(0, Number.isNaN(v) ? fallback : v);
}

async function fetchQuietly(fetch: FetchPredictionForCost, predictionId: string): Promise<PredictionCostAnswer | null> {
  try {
    const answer = await fetch(predictionId);
    return isPlainObject(answer) ? answer : null;
  } catch {
    return null;
  }
}

async function pollRowForCost(
  row: PlainObject,
  predictionId: string,
  fetch: FetchPredictionForCost,
  attempts: number,
  delayMs: number,
): Promise<PlainObject> {
  const ids: UsageTraceIds = { predictionId, transcriptId: nonEmptyText(row.transcriptId) };
  usageTraceLog(
    "enrich_metadata",
    `polling Replicate for cost (up to ${attempts} attempts)`,
    { predictionId, priorCostUsd: row.costUsd },
    ids,
  );
  const meta = row.metadata as PlainObject;
  const replicate = meta.replicate as PlainObject;
  let requestId = nonEmptyText(row.externalRequestId) ?? nonEmptyText(replicate.requestId);
  let keptUsage: unknown = undefined;
  let keptMetrics: unknown = undefined;
  let current = row;

  for (let attempt = 1; attempt <= attempts; attempt++) {
    if (attempt > 1) await sleep(delayMs);
    const answer = await fetchQuietly(fetch, predictionId);
    if (!answer) continue; // a failed read only uses up the attempt
    // Only these three fields are kept: a prediction also echoes its inputs, tokens included.
    const usage = answer.usage ?? undefined;
    const metrics = answer.metrics ?? undefined;
    if (usage !== undefined) keptUsage = usage;
    if (metrics !== undefined) keptMetrics = metrics;
    requestId = nonEmptyText(answer.requestId) ?? requestId;

    const cost = replicateCostFromPrediction(
      {
        usage,
        metrics,
        model: typeof current.model === "string" ? current.model : null,
        audioSecondsBilled: isNumber(current.audioSecondsBilled) ? current.audioSecondsBilled : null,
      },
      { predictionId, transcriptId: ids.transcriptId },
    );
    const curMeta = current.metadata as PlainObject;
    const curReplicate = curMeta.replicate as PlainObject;
    current = {
      ...current,
      costUsd: isNumber(cost) ? cost : current.costUsd,
      ...(requestId !== undefined ? { externalRequestId: requestId } : {}),
      metadata: {
        ...curMeta,
        replicate: {
          ...curReplicate,
          ...(keptUsage !== undefined ? { usage: keptUsage } : {}),
          ...(keptMetrics !== undefined ? { metrics: keptMetrics } : {}),
          ...(requestId !== undefined ? { requestId } : {}),
        },
        replicatePay: {
          predictionId,
          requestId: requestId ?? null,
          usage: usage ?? null,
          metrics: metrics ?? null,
          polledAt: new Date().toISOString(),
          pollAttempt: attempt,
        },
      },
    };
    if (cost !== null && cost > 0) {
      usageTraceLog("enrich_metadata", "resolved costUsd from Replicate usage", { costUsd: cost, pollAttempt: attempt }, ids);
      break;
    }
  }

  const finalCost = current.costUsd;
  usageTraceLog(
    "enrich_metadata",
    isNumber(finalCost) && finalCost > 0 ? "enrichment finished with cost" : "enrichment finished without costUsd",
    { costUsd: finalCost, usageSummary: summarizeReplicateUsage(keptUsage ?? null) },
    ids,
  );
  return current;
}

/**
 * Prices the AI-service rows of one step's metadata. Gives new metadata when
 * a row was polled, the same metadata when none was, and nothing when there
 * are no rows.
 */
export async function enrichReplicateAiUsageCostsInMetadata(
  metadata: Record<string, unknown> | null | undefined,
  fetch: FetchPredictionForCost,
  options?: EnrichOptions,
): Promise<Record<string, unknown> | undefined> {
  if (!isPlainObject(metadata)) return undefined;
  const original = metadata.aiUsage;
  const rows = Array.isArray(original) ? original : original === undefined || original === null ? [] : [original];
  if (rows.length === 0) {
    usageTraceLog("enrich_metadata", "no metadata.aiUsage rows to enrich");
    return undefined;
  }
  const attempts = attemptsOf(options, DEFAULT_POLL_ATTEMPTS);
  const delayMs = delayOf(options, DEFAULT_POLL_DELAY_MS);

  let polled = false;
  const out: unknown[] = [];
  for (const row of rows) {
    if (!isPlainObject(row) || row.provider !== "replicate") {
      out.push(row);
      continue;
    }
    const replicate = isPlainObject(row.metadata) && isPlainObject(row.metadata.replicate) ? row.metadata.replicate : undefined;
    const predictionId = replicate ? nonEmptyText(replicate.predictionId) : undefined;
    if (predictionId === undefined) {
      usageTraceLog("enrich_metadata", "replicate row skipped — no predictionId in metadata", {
        idempotencyKey: row.idempotencyKey,
        provider: row.provider,
      });
      out.push(row);
      continue;
    }
    polled = true;
    out.push(await pollRowForCost(row, predictionId, fetch, attempts, delayMs));
  }

  if (!polled) return metadata;
  const aiUsage = Array.isArray(original) ? out : out.length === 1 ? out[0] : out;
  return { ...metadata, aiUsage };
}

/** The final cost pass of a run: enriches every step result that carries metadata. */
export async function enrichStepResultsWithReplicateCosts(
  stepResults: readonly StepExecutionResult[],
  fetch: FetchPredictionForCost,
  options?: EnrichOptions,
): Promise<StepExecutionResult[]> {
  const effective: EnrichOptions = {
    pollAttempts: options?.pollAttempts ?? FINAL_PASS_POLL_ATTEMPTS,
    pollDelayMs: options?.pollDelayMs ?? FINAL_PASS_POLL_DELAY_MS,
  };
  usageTraceLog("enrich_recipe", `final cost pass over ${stepResults.length} step result(s)`, effective);
  const out: StepExecutionResult[] = [];
  for (const result of stepResults) {
    if (!isPlainObject(result?.metadata)) {
      out.push(result);
      continue;
    }
    try {
      const enriched = await enrichReplicateAiUsageCostsInMetadata(result.metadata, fetch, effective);
      if (result.metadata.aiUsage !== undefined) {
        usageTraceLog("enrich_recipe", enriched ? "step metadata enriched" : "step unchanged after enrich", {
          stepId: result.stepId,
        });
      }
      out.push(enriched ? { ...result, metadata: enriched } : result);
    } catch (err) {
      usageTraceLog("enrich_recipe", "step enrich failed", { stepId: result.stepId, error: errorText(err) });
      out.push(result);
    }
  }
  return out;
}
