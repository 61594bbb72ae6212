// What the telemetry tab derives from a transcript record: nothing here is stored.
import { rollUpUsageFromEvents } from "@qeb/pipeline";

export interface StepRow {
  stepId?: string;
  stepName?: string;
  success?: boolean;
  executionTime?: number;
}

export interface SourceFile {
  path?: string;
  fileName?: string;
}

export interface Provenance {
  startedAt: string;
  executedRecipeId: string;
  executedRecipeName: string;
  customRecipe: boolean;
  sourceFiles: SourceFile[];
  trmFileCount: number;
  totalSourceFiles: number;
  requestedRecipeId?: string | null;
  joinHint?: string | null;
}

type Loose = Record<string, unknown>;

/** A stored JSON list, camelCase field first; anything else is an empty list. */
export function storedList(record: Loose, camel: string, snake: string): unknown[] {
  const raw = record[camel] ?? record[snake];
  if (typeof raw !== "string") return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

const isProvenance = (v: unknown): v is Provenance => {
  if (!v || typeof v !== "object") return false;
  const p = v as Loose;
  return (
    typeof p.startedAt === "string" &&
    typeof p.executedRecipeId === "string" &&
    typeof p.executedRecipeName === "string" &&
    typeof p.customRecipe === "boolean" &&
    Array.isArray(p.sourceFiles) &&
    typeof p.trmFileCount === "number" &&
    typeof p.totalSourceFiles === "number"
  );
};

const ms = (row: StepRow) => (typeof row.executionTime === "number" && Number.isFinite(row.executionTime) ? row.executionTime : 0);

export function deriveUsage(record: Loose) {
  const timingRows = storedList(record, "timingEventsJson", "timing_events_json");
  const rollup = rollUpUsageFromEvents(storedList(record, "usageEvents", "usage_events"));
  const stepRows = storedList(record, "stepResults", "step_results").filter((r): r is StepRow => !!r && typeof r === "object");
  const slowestStepMs = Math.max(1, ...stepRows.map(ms));
  let provenance: Provenance | null = null;
  for (const e of timingRows) {
    if (e && typeof e === "object" && (e as Loose).kind === "recipe.provenance" && isProvenance((e as Loose).value)) provenance = (e as Loose).value as Provenance;
  }
  return {
    timingRows,
    totalAiCostUsd: rollup.totalAiCostUsd,
    costByStage: rollup.costByStage,
    stepRows,
    slowestStepMs,
    stepWallSec: stepRows.reduce((sum, r) => sum + ms(r), 0) / 1000,
    barPercent: (row: StepRow) => Math.round((100 * ms(row)) / slowestStepMs),
    provenance,
  };
}
