import type { StepInput, StepInputOptions, StepOutput, StepOutputOptions } from "./types.ts";

export function createStepInput<T>(data: T, options: StepInputOptions = {}): StepInput<T> {
  return {
    data,
    metadata: options.metadata,
    stepId: options.stepId,
    executionId: options.executionId,
    timestamp: new Date(),
  };
}

/** Builds a step's output and echoes it to the console (success or failure). */
export function createStepOutput<T>(data: T, options: StepOutputOptions = {}): StepOutput<T> {
  const now = new Date();
  const tag = options.stepId ? `[${options.stepId}]` : "";
  const hasError = options.error !== undefined && options.error !== null;
  if (hasError) {
    console.error(`${now.toISOString()} ${tag} Step failed: ${options.error}`, { meta: options.metadata });
  } else {
    console.log(
      `${now.toISOString()} ${tag} Step succeeded in ${options.processingTime ?? "N/A"}ms`,
      {
        meta: options.metadata,
        dataSummary: Array.isArray(data) ? `items=${data.length}` : undefined,
        cost: options.cost,
      },
    );
  }
  return {
    data,
    metadata: options.metadata,
    stepId: options.stepId,
    executionId: options.executionId,
    processingTime: options.processingTime,
    cost: options.cost,
    tokensUsed: options.tokensUsed,
    error: options.error,
    processingLog: options.processingLog,
    success: !hasError,
    timestamp: now,
  };
}
