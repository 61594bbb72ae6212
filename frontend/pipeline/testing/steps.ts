// Small fake steps for engine and recipe tests.

import type { PipelineStep } from "../engine/types.ts";
import { createStepOutput } from "../shapes/envelopes.ts";
import type { StepInput, StepOutput } from "../shapes/types.ts";

export interface RunningProbe {
  running: number;
  maxRunning: number;
  /** Step ids in start order. */
  started: string[];
  /** The input each step received, by step id. */
  inputs: Map<string, StepInput>;
}

export function runningProbe(): RunningProbe {
  return { running: 0, maxRunning: 0, started: [], inputs: new Map() };
}

export interface FakeStepOptions {
  name?: string;
  inputType?: string;
  outputType?: string;
  dependsOn?: string[];
  probe?: RunningProbe;
  /** Awaited before the step finishes (default: one macrotask). */
  gate?: () => Promise<unknown>;
  /** The step's work; default: succeed with the step id as data. */
  work?: (input: StepInput) => StepOutput | Promise<StepOutput>;
}

const macrotask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function fakeStep(id: string, options: FakeStepOptions = {}): PipelineStep {
  return {
    id,
    name: options.name ?? `Step ${id}`,
    inputType: options.inputType ?? "X",
    outputType: options.outputType ?? "X",
    dependsOn: options.dependsOn,
    async run(input) {
      const probe = options.probe;
      if (probe) {
        probe.running += 1;
        probe.maxRunning = Math.max(probe.maxRunning, probe.running);
        probe.started.push(id);
        probe.inputs.set(id, input);
      }
      try {
        await (options.gate ?? macrotask)();
        return options.work ? await options.work(input) : createStepOutput(id, { stepId: input.stepId, processingTime: 1 });
      } finally {
        if (probe) probe.running -= 1;
      }
    },
  };
}

/** Output that fails the way a step reports failure: success false with the message. */
export function failedOutput(error: string, metadata?: Record<string, unknown>): StepOutput {
  return createStepOutput(null, { error, metadata });
}
