// A transcript's AI usage ledger after a whole run and for single language-model calls. Every
// write goes through the pipeline's one ledger writer (a queue per transcript), which reads the
// stored rows, merges by idempotency key, rolls the totals up and writes the whole ledger.

import type { StepExecutionResult } from "@qeb/pipeline";
import { updateTranscriptUsageLedger } from "@qeb/pipeline/ledger";
import { loadPipeline } from "@/services/pipeline/loadPipeline";
import type { RunnerApi } from "./types";

export async function persistTranscriptUsageFromRecipe(
  api: Pick<RunnerApi, "appendTranscriptTimingEventStrict">,
  transcriptId: string,
  stepResults: readonly StepExecutionResult[] | null | undefined,
  { recipeId, executionId }: { recipeId: string; executionId: string },
): Promise<void> {
  const { collectAiUsageFromStepResults, usageTraceLog } = await loadPipeline();
  const results = stepResults ?? [];
  const trace = (message: string, data?: Record<string, unknown>) => usageTraceLog("persist_recipe", message, data, { transcriptId });
  trace(`persistTranscriptUsageFromRecipe called (${results.length} step results)`, { recipeId, executionId });
  if (results.length === 0) {
    trace("no step results — ledger unchanged");
    return;
  }
  const rows = collectAiUsageFromStepResults(results as StepExecutionResult[], { recipeId, transcriptId, executionId });
  if (rows.length === 0) {
    trace("no metadata.aiUsage in any step — ledger unchanged", {
      stepIds: results.map((r) => r.stepId),
      stepsWithMetadata: results.filter((r) => r.metadata).length,
    });
    return;
  }
  trace(`collected ${rows.length} usage event(s) from step metadata`, {
    rows: rows.map((r) => ({ kind: r.kind, costUsd: r.costUsd, idempotencyKey: r.idempotencyKey, stepIdSnapshot: r.stepIdSnapshot })),
  });
  const { merged, rollup } = await updateTranscriptUsageLedger(transcriptId, rows, {
    beforeWrite: ({ merged: m, rollup: r }) =>
      trace("writing final recipe usage ledger", {
        mergedEventCount: m.length,
        totalAiCostUsd: r.totalAiCostUsd,
        totalAsrCostUsd: r.totalAsrCostUsd,
        totalLlmCostUsd: r.totalLlmCostUsd,
        costByStage: r.costByStageJson ?? null,
      }),
  });
  await api
    .appendTranscriptTimingEventStrict(transcriptId, {
      kind: "usage.trace",
      value: { phase: "persist_recipe", totalAiCostUsd: rollup.totalAiCostUsd, eventCount: merged.length, at: Date.now() },
    })
    .catch(() => undefined);
}

/** Adds usage rows (for example of one language-model call) to a transcript's ledger. */
export async function appendUsageEventsToLedger(transcriptId: string, events: readonly unknown[]): Promise<void> {
  if (events.length === 0) return;
  await updateTranscriptUsageLedger(transcriptId, events);
}
