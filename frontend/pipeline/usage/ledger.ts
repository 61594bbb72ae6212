// A transcript's usage ledger: read the stored rows, merge the new ones by
// idempotency key, roll the totals up and write the whole ledger back.
//
// Every writer (the desktop sink per usage event, the end-of-run persistence,
// single language-model bookings, the page's whole-ledger wrapper) runs its
// write through one queue per transcript; two overlapping updates would
// otherwise each read the same stored rows and the later write would drop the
// earlier one's row. This module is the only caller of the ledger command.

import { pipelineInvoke, type PipelineInvoke } from "../invoke.ts";
import { pipelineState } from "../state.ts";
import { mergeUsageEvents, rollUpUsageFromEvents, type AiUsageEvent, type UsageRollup } from "./events.ts";
import { isPlainObject } from "./util.ts";

/** Runs fn after every earlier ledger task of the same transcript has settled. */
export function withTranscriptLedger<T>(transcriptId: string, fn: () => T | Promise<T>): Promise<T> {
  const tails = pipelineState().ledgerTails;
  const previous = tails.get(transcriptId) ?? Promise.resolve();
  const result = previous.then(() => fn());
  const tail = result.then(
    () => undefined,
    () => undefined,
  );
  tails.set(transcriptId, tail);
  void tail.then(() => {
    if (tails.get(transcriptId) === tail) tails.delete(transcriptId);
  });
  return result;
}

/** The stored rows of a transcript; missing or unreadable text counts as no rows. */
export function parseStoredUsageEvents(text: unknown): unknown[] {
  if (typeof text !== "string" || text.trim() === "") return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

export interface UsageLedgerArgs {
  id: string;
  usageEvents: string;
  totalAiCostUsd: number | null;
  totalInputTokens: number | null;
  totalOutputTokens: number | null;
  lastAiUsageAt: string | null;
  totalAsrCostUsd: number | null;
  totalLlmCostUsd: number | null;
  costByStageJson: string | null;
}

// The store takes token totals as 32-bit integers and refuses the whole
// write otherwise, so a fractional sum from a foreign row is rounded here.
function tokenTotal(n: number | null): number | null {
  if (n === null || !Number.isFinite(n)) return null;
  const r = Math.round(n);
  return r === 0 ? null : r;
}

export function usageLedgerArgs(transcriptId: string, merged: readonly unknown[], rollup: UsageRollup): UsageLedgerArgs {
  return {
    id: transcriptId,
    usageEvents: JSON.stringify(merged),
    totalAiCostUsd: rollup.totalAiCostUsd,
    totalInputTokens: tokenTotal(rollup.totalInputTokens),
    totalOutputTokens: tokenTotal(rollup.totalOutputTokens),
    lastAiUsageAt: rollup.lastAiUsageAt,
    totalAsrCostUsd: rollup.totalAsrCostUsd,
    totalLlmCostUsd: rollup.totalLlmCostUsd,
    costByStageJson: rollup.costByStageJson ? JSON.stringify(rollup.costByStageJson) : null,
  };
}

// The one place that sends the ledger command; always called inside the queue.
function writeUsageLedger<T = unknown>(args: UsageLedgerArgs, invoke: PipelineInvoke): Promise<T> {
  return invoke("update_transcript_usage_ledger", { ...args }) as Promise<T>;
}

/**
 * Replaces a transcript's stored ledger with `args` as given, queued behind
 * every other ledger update of that transcript. `invoke` is the bridge to use
 * (the page's own wrappers pass theirs; default: the pipeline's).
 */
export function replaceTranscriptUsageLedger<T = unknown>(
  args: UsageLedgerArgs,
  invoke: PipelineInvoke = pipelineInvoke,
): Promise<T> {
  return withTranscriptLedger(args.id, () => writeUsageLedger<T>(args, invoke));
}

export interface UsageLedgerUpdate {
  merged: AiUsageEvent[];
  rollup: UsageRollup;
}

export interface UsageLedgerUpdateOptions {
  /** Called after the merge and before the write (for traces); a throw aborts the write. */
  beforeWrite?: (update: UsageLedgerUpdate) => void;
}

/**
 * Merges rows into a transcript's stored ledger and writes it, queued behind
 * every other ledger update of that transcript. Rejects when the read or the
 * write fails; the stored ledger then stays as it was.
 */
export function updateTranscriptUsageLedger(
  transcriptId: string,
  rows: readonly unknown[],
  options: UsageLedgerUpdateOptions = {},
): Promise<UsageLedgerUpdate> {
  return withTranscriptLedger(transcriptId, async () => {
    const transcript = await pipelineInvoke<unknown>("get_transcript", { id: transcriptId });
    const stored = parseStoredUsageEvents(isPlainObject(transcript) ? transcript.usageEvents : undefined);
    const merged = mergeUsageEvents<AiUsageEvent>(stored, rows);
    const rollup = rollUpUsageFromEvents(merged);
    const update = { merged, rollup };
    options.beforeWrite?.(update);
    await writeUsageLedger(usageLedgerArgs(transcriptId, merged, rollup), pipelineInvoke);
    return update;
  });
}
