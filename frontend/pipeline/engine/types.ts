import type { StepExecutionResult, StepInput, StepOutput } from "../shapes/types.ts";
import type { FetchPredictionForCost } from "../usage/cost.ts";

/** Key under which a step's input metadata carries its emit function. */
export const QEB_EMIT_METADATA_KEY = "__qebEmit";

export interface MetadataEvent {
  kind: string;
  value: unknown;
}

export type EmitMetadataEvent = (event: MetadataEvent) => void;

export interface MetadataEventContext {
  /** Always the execution id. */
  transcriptId: string;
  stepId: string;
  executionId: string;
}

export interface MetadataSink {
  id: string;
  handle(event: MetadataEvent, context: MetadataEventContext): void | Promise<void>;
}

/**
 * The contract of every step. Step objects are shared between recipes and
 * re-labelled by the recipe builder, so a step keeps no per-run state and
 * always reads its own id from `this.id`.
 */
export interface PipelineStep<I = any, O = any> {
  id: string;
  name: string;
  inputType: string;
  outputType: string;
  costEstimate?: number;
  ui?: { label: string; colorClass: string };
  dependsOn?: string[];
  options?: unknown;
  run(input: StepInput<I>): Promise<StepOutput<O>>;
}

export interface RecipeDefinition {
  id: string;
  name: string;
  description: string;
  inputType: string;
  outputType: string;
  costEstimate: number;
  /** Carried as data; never enforced. */
  executionTimeout: number;
  steps: PipelineStep[];
  /** Default 4; below 1 counts as 1. */
  maxConcurrency?: number;
}

export interface ProgressSnapshot {
  running: string[];
  completed: string[];
  failed: string[];
}

/**
 * Called with (step id, index, step count, snapshot) when a step starts, and
 * with ("COMPLETED" | "ERROR", index, step count, snapshot) at the end; the
 * same four-argument form throughout. Never awaited.
 */
export type ProgressCallback = (
  stage: string,
  index: number,
  totalSteps: number,
  snapshot: ProgressSnapshot,
) => void | Promise<void>;

export interface RecipeCompletion {
  data: unknown;
  executionId: string;
  recipeId: string;
  stepResults: StepExecutionResult[];
}

export interface RecipeExecutionOptions {
  executionId?: string;
  metadata?: Record<string, unknown>;
  progressCallback?: ProgressCallback;
  stepResultCallback?: (results: StepExecutionResult[]) => void | Promise<void>;
  onStepOutput?: (stepId: string, output: { data: unknown; metadata?: Record<string, unknown> }) => void | Promise<void>;
  onRecipeComplete?: (completion: RecipeCompletion) => void | Promise<void>;
  /** Without it the engine neither prices usage nor dispatches "usage.aiEvent". */
  fetchReplicatePredictionForCost?: FetchPredictionForCost;
}

export type LogLevel = "info" | "warn" | "error";

export interface ExecutionLog {
  timestamp: Date;
  level: LogLevel;
  stepId?: string;
  stepName?: string;
  message: string;
  data?: unknown;
}

export interface RecipeExecutionContext {
  executionId: string;
  recipeId: string;
  startTime: number;
  /** Recipe-order index of the step started most recently; -1 before the first. */
  currentStepIndex: number;
  totalSteps: number;
  logs: ExecutionLog[];
  metadata: Record<string, unknown>;
  /** The steps of the run, for naming log entries. */
  steps: readonly PipelineStep[];
}

export interface RecipeExecutionResult {
  success: boolean;
  data?: unknown;
  error?: string;
  executionId: string;
  executionTime: number;
  stepResults: StepExecutionResult[];
  logs: ExecutionLog[];
}

export interface RecipeEngineOptions {
  logger?: (entry: ExecutionLog) => void;
}
