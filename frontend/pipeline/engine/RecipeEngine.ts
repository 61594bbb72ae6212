// Runs a recipe: steps scheduled by their dependencies in waves of bounded
// size, each handed its input and an emit function; results, logs, timing
// and usage events recorded; AI usage priced after each step and at the end.
// No time-out, retry or cancellation of its own.

import { errorText } from "../errors.ts";
import { createStepInput } from "../shapes/envelopes.ts";
import type { StepExecutionResult, StepOutput } from "../shapes/types.ts";
import {
  enrichReplicateAiUsageCostsInMetadata,
  enrichStepResultsWithReplicateCosts,
  FINAL_PASS_POLL_ATTEMPTS,
  FINAL_PASS_POLL_DELAY_MS,
  shouldDispatchUsageAiEvent,
} from "../usage/cost.ts";
import { usageTraceLog } from "../usage/trace.ts";
import { isPlainObject, usageRowsOf } from "../usage/util.ts";
import {
  QEB_EMIT_METADATA_KEY,
  type ExecutionLog,
  type LogLevel,
  type MetadataEvent,
  type MetadataSink,
  type PipelineStep,
  type ProgressSnapshot,
  type RecipeDefinition,
  type RecipeEngineOptions,
  type RecipeExecutionContext,
  type RecipeExecutionOptions,
  type RecipeExecutionResult,
} from "./types.ts";

interface CompletedRecord {
  data: unknown;
  metadata?: Record<string, unknown>;
}

interface RunState {
  recipe: RecipeDefinition;
  steps: PipelineStep[];
  stepsById: Map<string, PipelineStep>;
  indexById: Map<string, number>;
  parents: Map<string, string[]>;
  completed: Map<string, CompletedRecord>;
  failed: Set<string>;
  results: StepExecutionResult[];
  input: unknown;
  options: RecipeExecutionOptions;
  ctx: RecipeExecutionContext;
  // Set once the run has resolved; steps still running in the background
  // then no longer reach the caller's callbacks.
  settled: boolean;
}

class StepFailure extends Error {}

// Calls a caller-supplied callback without waiting; neither a throw nor a
// rejection may escape (it would surface as an unhandled rejection).
function fireAndForget<A extends unknown[]>(fn: ((...args: A) => unknown) | undefined, ...args: A): void {
  if (!fn) return;
  try {
    const r = fn(...args);
    if (r && typeof (r as Promise<unknown>).then === "function") (r as Promise<unknown>).then(undefined, () => {});
  } catch {
    /* ignored */
  }
}

function withoutEmitKey(metadata: Record<string, unknown>): Record<string, unknown> {
  if (!(QEB_EMIT_METADATA_KEY in metadata)) return metadata;
  const { [QEB_EMIT_METADATA_KEY]: _emit, ...rest } = metadata;
  return rest;
}

function parentsOf(step: PipelineStep, index: number, steps: readonly PipelineStep[]): string[] {
  if (step.dependsOn && step.dependsOn.length > 0) return [...step.dependsOn];
  return index > 0 ? [steps[index - 1].id] : [];
}

function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

export class RecipeEngine {
  readonly recipes = new Map<string, RecipeDefinition>();
  readonly metadataSinks: MetadataSink[] = [];
  private readonly logger?: (entry: ExecutionLog) => void;

  constructor(options: RecipeEngineOptions = {}) {
    this.logger = options.logger;
  }

  registerMetadataSink(sink: MetadataSink): void {
    this.metadataSinks.push(sink);
  }

  /** Hands the event to every sink in registration order, one at a time; sink failures are ignored. */
  async dispatchMetadataEvent(executionId: string, stepId: string, event: MetadataEvent): Promise<void> {
    const context = { transcriptId: executionId, stepId, executionId };
    for (const sink of [...this.metadataSinks]) {
      try {
        await sink.handle(event, context);
      } catch {
        /* a sink never fails a run */
      }
    }
  }

  registerRecipe(recipe: RecipeDefinition): void {
    this.validateRecipeForExecution(recipe);
    this.recipes.set(recipe.id, recipe);
  }

  getRecipes(): RecipeDefinition[] {
    return [...this.recipes.values()];
  }

  getRecipe(id: string): RecipeDefinition | undefined {
    return this.recipes.get(id);
  }

  generateExecutionId(): string {
    return `exec_${Date.now()}_${Math.random().toString(36).slice(2, 11)}`;
  }

  /** Throws on the first problem. Cycles are not looked for: they show at run time as a deadlock. */
  validateRecipeForExecution(recipe: RecipeDefinition): void {
    const steps = recipe.steps ?? [];
    if (steps.length === 0) throw new Error(`Recipe '${recipe.id}' has no steps`);
    const byId = new Map<string, PipelineStep>();
    for (const s of steps) if (!byId.has(s.id)) byId.set(s.id, s);
    steps.forEach((step, index) => {
      for (const parentId of parentsOf(step, index, steps)) {
        const parent = byId.get(parentId);
        if (!parent) {
          throw new Error(`Recipe '${recipe.id}': step '${step.id}' depends on unknown step '${parentId}'`);
        }
        if (parent.outputType !== step.inputType && step.inputType !== `${parent.outputType}Array`) {
          throw new Error(
            `Recipe '${recipe.id}': step '${step.id}' expects input '${step.inputType}' from '${parentId}' but parent outputs '${parent.outputType}'`,
          );
        }
      }
    });
  }

  log(context: RecipeExecutionContext, level: LogLevel, message: string, data?: unknown): void {
    const step = context.currentStepIndex >= 0 ? context.steps[context.currentStepIndex] : undefined;
    const entry: ExecutionLog = {
      timestamp: new Date(),
      level,
      stepId: step?.id,
      stepName: step?.name,
      message,
      data,
    };
    context.logs.push(entry);
    if (this.logger) {
      try {
        this.logger(entry);
      } catch {
        /* a logger never fails a run */
      }
    }
    const tag = entry.stepName ? ` [${entry.stepName}]` : "";
    const text = `[RecipeEngine]${tag} ${entry.timestamp.toISOString()} – ${message}`;
    const out = level === "error" ? console.error : level === "warn" ? console.warn : console.log;
    out(text, data ?? "");
  }

  async executeRecipe(
    recipeId: string,
    input: unknown,
    options: RecipeExecutionOptions = {},
  ): Promise<RecipeExecutionResult> {
    const recipe = this.recipes.get(recipeId);
    if (!recipe) throw new Error(`Recipe '${recipeId}' not found`);

    const executionId = options.executionId ? options.executionId : this.generateExecutionId();
    const steps = [...recipe.steps];
    const ctx: RecipeExecutionContext = {
      executionId,
      recipeId,
      startTime: Date.now(),
      currentStepIndex: -1,
      totalSteps: steps.length,
      logs: [],
      metadata: { ...(options.metadata ?? {}) },
      steps,
    };
    this.log(ctx, "info", `Starting recipe execution: ${recipe.name}`, { recipeId, executionId });
    if (isPlainObject(ctx.metadata.qebRecipeProvenance)) {
      this.log(ctx, "info", "Recipe import provenance (source files + pipeline choice)", ctx.metadata.qebRecipeProvenance);
    }

    const run: RunState = {
      recipe,
      steps,
      stepsById: new Map(),
      indexById: new Map(),
      parents: new Map(),
      completed: new Map(),
      failed: new Set(),
      results: [],
      input,
      options,
      ctx,
      settled: false,
    };
    steps.forEach((step, index) => {
      // Ids key the steps: of two steps with one id only the first runs.
      if (run.stepsById.has(step.id)) return;
      run.stepsById.set(step.id, step);
      run.indexById.set(step.id, index);
      run.parents.set(step.id, parentsOf(step, index, steps));
    });

    try {
      const data = await this.runWaves(run);
      run.settled = true;
      return await this.finishSuccess(run, data);
    } catch (err) {
      run.settled = true;
      return await this.finishFailure(run, errorText(err));
    }
  }

  private async runWaves(run: RunState): Promise<unknown> {
    const { recipe, ctx } = run;
    const raw = recipe.maxConcurrency ?? 4;
    const concurrency = Math.max(1, Number.isNaN(raw) ? 4 : raw);
    let remaining = [...run.stepsById.keys()];

    while (remaining.length > 0) {
      const ready = remaining.filter((id) => run.parents.get(id)!.every((p) => run.completed.has(p)));
      if (ready.length === 0) {
        throw new Error(`Recipe '${recipe.id}': dependency deadlock (remaining: ${remaining.join(", ")})`);
      }
      const wave = ready.slice(0, concurrency);
      const snapshot: ProgressSnapshot = {
        running: [...wave],
        completed: [...run.completed.keys()],
        failed: [...run.failed],
      };
      // Every step of a wave sees the metadata as it stood when the wave began.
      const waveMetadata = ctx.metadata;
      // The first failure ends the run at once; siblings finish in the background
      // (Promise.all keeps a handler on each, so their failures are not unhandled).
      await Promise.all(wave.map((id) => this.runStep(run, id, snapshot, waveMetadata)));
      remaining = remaining.filter((id) => !wave.includes(id));
    }

    const terminal = run.steps[run.steps.length - 1];
    const record = run.completed.get(terminal.id);
    if (!record) {
      throw new Error(`Recipe '${recipe.id}': terminal step '${terminal.id}' did not produce output`);
    }
    return record.data;
  }

  private stepInputData(run: RunState, step: PipelineStep): unknown {
    const { recipe } = run;
    const parents = run.parents.get(step.id)!;
    if (parents.length === 0) return run.input;

    const first = parents[0];
    const firstRecord = run.completed.get(first);
    if (!firstRecord) throw new Error(`Internal: missing completed data for ${first}`);
    const firstStep = run.stepsById.get(first);
    if (!firstStep) throw new Error(`Internal: missing parent step for ${first}`);

    if (step.inputType === `${firstStep.outputType}Array`) {
      return parents.map((p) => {
        const parentStep = run.stepsById.get(p);
        if (!parentStep) throw new Error(`Internal: missing parent step for ${p}`);
        const rec = run.completed.get(p);
        if (!rec) throw new Error(`Internal: missing completed data for ${p}`);
        if (parentStep.outputType !== firstStep.outputType) {
          throw new Error(`Recipe '${recipe.id}': step '${step.id}' aggregates mixed parent output types`);
        }
        return rec.data;
      });
    }

    for (const p of parents.slice(1)) {
      const rec = run.completed.get(p);
      if (!rec || !sameJson(rec.data, firstRecord.data)) {
        throw new Error(`Recipe '${recipe.id}': step '${step.id}' has multiple parents with mismatched outputs`);
      }
    }
    return firstRecord.data;
  }

  private async runStep(
    run: RunState,
    stepId: string,
    snapshot: ProgressSnapshot,
    waveMetadata: Record<string, unknown>,
  ): Promise<void> {
    const { ctx, options } = run;
    const step = run.stepsById.get(stepId)!;
    const index = run.indexById.get(stepId)!;
    const executionId = ctx.executionId;

    ctx.currentStepIndex = index;
    if (!run.settled) fireAndForget(options.progressCallback, step.id, index, run.steps.length, snapshot);
    this.log(ctx, "info", `Executing step: ${step.name}`, { stepId: step.id, stepName: step.name });

    const data = this.stepInputData(run, step);
    const t0 = Date.now();
    const emit = (event: MetadataEvent): void => {
      this.dispatchMetadataEvent(executionId, step.id, event).catch(() => {});
    };
    const input = createStepInput(data, {
      stepId: step.id,
      executionId,
      metadata: { ...waveMetadata, [QEB_EMIT_METADATA_KEY]: emit },
    });

    let output: StepOutput | undefined;
    let failure: string | undefined;
    try {
      output = await step.run(input);
      if (!output || output.success === false) failure = output?.error || `Step ${step.name} failed`;
    } catch (err) {
      failure = errorText(err) || `Step ${step.name} failed`;
    }
    const endedAt = Date.now();
    const durationMs = endedAt - t0;

    if (failure !== undefined || !output) {
      await this.failStep(run, step, failure ?? `Step ${step.name} failed`, t0, endedAt);
      return;
    }

    await this.dispatchMetadataEvent(executionId, step.id, {
      kind: "timing.step",
      value: { stepId: step.id, queuedAt: t0, startedAt: t0, endedAt, durationMs, success: true },
    });

    // A step may hand its input metadata on; the emit function never leaves the step.
    let metadata = isPlainObject(output.metadata) ? withoutEmitKey(output.metadata) : undefined;
    const fetch = options.fetchReplicatePredictionForCost;
    if (fetch && metadata) {
      try {
        const enriched = await enrichReplicateAiUsageCostsInMetadata(metadata, fetch);
        if (enriched) metadata = enriched;
      } catch (err) {
        usageTraceLog(
          "step_enrich",
          "per-step Replicate cost enrich failed",
          { error: errorText(err) },
          { transcriptId: executionId, stepId: step.id },
        );
      }
      await this.dispatchUsageRows(run, step, metadata);
    }

    const result: StepExecutionResult = {
      stepId: step.id,
      stepName: step.name,
      success: true,
      executionTime: durationMs,
      inputType: step.inputType,
      outputType: step.outputType,
      ...(metadata ? { metadata } : {}),
    };
    run.results.push(result);
    if (!run.settled) fireAndForget(options.stepResultCallback, [...run.results]);
    if (options.onStepOutput && !run.settled) {
      try {
        await options.onStepOutput(step.id, { data: output.data, metadata });
      } catch {
        /* ignored */
      }
    }
    this.log(ctx, "info", `Step completed successfully: ${step.name}`, {
      stepId: step.id,
      executionTime: durationMs,
      processingTime: output.processingTime,
    });
    run.completed.set(step.id, { data: output.data, metadata });
    if (metadata) ctx.metadata = { ...ctx.metadata, ...metadata };
  }

  // Billable rows go to the sinks one after another: the desktop sink reads,
  // merges and writes the ledger for each.
  private async dispatchUsageRows(run: RunState, step: PipelineStep, metadata: Record<string, unknown>): Promise<void> {
    const executionId = run.ctx.executionId;
    const ids = { transcriptId: executionId, stepId: step.id };
    const rows = usageRowsOf(metadata);
    const billable = rows.filter((row) => shouldDispatchUsageAiEvent(row));
    if (rows.length > 0 && billable.length === 0) {
      usageTraceLog(
        "usage_dispatch",
        "aiUsage rows present but none passed shouldDispatchUsageAiEvent",
        { stepName: step.name },
        ids,
      );
      return;
    }
    usageTraceLog(
      "usage_dispatch",
      `step completed — ${rows.length} aiUsage row(s), ${billable.length} billable for usage.aiEvent`,
      {
        stepName: step.name,
        costs: rows.map((row) => ({
          costUsd: isPlainObject(row) ? row.costUsd : undefined,
          idempotencyKey: isPlainObject(row) ? row.idempotencyKey : undefined,
        })),
      },
      ids,
    );
    for (const row of billable) {
      await this.dispatchMetadataEvent(executionId, step.id, { kind: "usage.aiEvent", value: row });
    }
  }

  private async failStep(run: RunState, step: PipelineStep, message: string, t0: number, endedAt: number): Promise<never> {
    const { ctx, options } = run;
    const durationMs = endedAt - t0;
    await this.dispatchMetadataEvent(ctx.executionId, step.id, {
      kind: "timing.step",
      value: { stepId: step.id, queuedAt: t0, startedAt: t0, endedAt, durationMs, success: false },
    });
    run.failed.add(step.id);
    run.results.push({
      stepId: step.id,
      stepName: step.name,
      success: false,
      executionTime: durationMs,
      inputType: step.inputType,
      outputType: step.outputType,
      error: message,
    });
    if (!run.settled) fireAndForget(options.stepResultCallback, [...run.results]);
    this.log(ctx, "error", `Step failed: ${step.name}`, { stepId: step.id, error: message, executionTime: durationMs });
    if (!run.settled) {
      fireAndForget(options.progressCallback, "ERROR", ctx.currentStepIndex, run.steps.length, {
        running: [],
        completed: [...run.completed.keys()],
        failed: [...run.failed],
      });
    }
    throw new StepFailure(message);
  }

  private async finishSuccess(run: RunState, data: unknown): Promise<RecipeExecutionResult> {
    const { ctx, options, recipe } = run;
    const order = (r: StepExecutionResult) => run.indexById.get(r.stepId) ?? Number.MAX_SAFE_INTEGER;
    let stepResults = [...run.results].sort((a, b) => order(a) - order(b));
    fireAndForget(options.progressCallback, "COMPLETED", run.steps.length - 1, run.steps.length, {
      running: [],
      completed: [...run.completed.keys()],
      failed: [],
    });
    const executionTime = Date.now() - ctx.startTime;
    this.log(ctx, "info", "Recipe execution completed successfully", { executionTime, totalSteps: run.steps.length });

    if (options.onRecipeComplete) {
      try {
        await options.onRecipeComplete({ data, executionId: ctx.executionId, recipeId: recipe.id, stepResults: [...stepResults] });
      } catch (err) {
        this.log(ctx, "warn", "Post-recipe hook failed (recipe still succeeded)", { error: errorText(err) });
      }
    }
    stepResults = await this.finalCostPass(run, stepResults, "final enrichStepResultsWithReplicateCosts failed");
    return { success: true, data, executionId: ctx.executionId, executionTime, stepResults, logs: [...ctx.logs] };
  }

  private async finishFailure(run: RunState, message: string): Promise<RecipeExecutionResult> {
    const { ctx } = run;
    // Copies taken now: steps still running in the background must not change what the caller holds.
    const recorded = [...run.results];
    const executionTime = Date.now() - ctx.startTime;
    this.log(ctx, "error", "Recipe execution failed", { error: message, executionTime });
    const logs = [...ctx.logs];
    const stepResults = await this.finalCostPass(run, recorded, "final enrich on failed recipe failed");
    return { success: false, error: message, executionId: ctx.executionId, executionTime, stepResults, logs };
  }

  private async finalCostPass(
    run: RunState,
    results: StepExecutionResult[],
    failureMessage: string,
  ): Promise<StepExecutionResult[]> {
    const fetch = run.options.fetchReplicatePredictionForCost;
    if (!fetch || results.length === 0) return results;
    try {
      return await enrichStepResultsWithReplicateCosts(results, fetch, {
        pollAttempts: FINAL_PASS_POLL_ATTEMPTS,
        pollDelayMs: FINAL_PASS_POLL_DELAY_MS,
      });
    } catch (err) {
      usageTraceLog("enrich_recipe", failureMessage, { error: errorText(err) }, { transcriptId: run.ctx.executionId });
      return results;
    }
  }
}
