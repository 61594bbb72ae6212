// Cleanup steps run with a time budget per step. Matching happens in a worker; when a step
// overruns its budget the worker is stopped, that step reports the overrun and leaves the text
// as it was, and the remaining steps go on in a fresh worker. Where no worker exists (tests,
// tools) the steps run in place.

import { runRegexSteps, type RegexStep, type StepSummary } from "@/domain/textCleanup";

export const REGEX_STEP_BUDGET_MS = 1500;

export const WORKER_FAILED_MESSAGE = "The pattern could not be run (the matching worker stopped)";

export const overrunMessage = (budgetMs: number) =>
  `Pattern took too long (stopped after ${(budgetMs / 1000).toLocaleString("en", { maximumFractionDigits: 1 })} s)`;

/** What the runner needs of a worker (the browser's Worker has it). */
export interface StepWorker {
  postMessage(message: unknown): void;
  onmessage: ((e: MessageEvent) => void) | null;
  onerror: ((e: ErrorEvent) => void) | null;
  terminate(): void;
}

export type SpawnStepWorker = () => StepWorker;

type WorkerMessage =
  | { kind: "step"; index: number; text: string; summary: StepSummary }
  | { kind: "done" };

export interface StepsResult {
  result: string;
  summary: StepSummary[];
}

/** Runs `steps` (from `first` on) in one worker until they finish or one overruns. */
function runInWorker(
  spawn: SpawnStepWorker,
  text: string,
  steps: readonly RegexStep[],
  budgetMs: number,
  onStep: (index: number, text: string, summary: StepSummary) => void,
): Promise<{ overrunAt: number | null; failed?: boolean }> {
  return new Promise((resolve) => {
    const worker = spawn();
    let done = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (overrunAt: number | null, failed = false) => {
      if (timer !== undefined) clearTimeout(timer);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      resolve({ overrunAt, failed });
    };
    const arm = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(() => finish(done), budgetMs);
    };
    worker.onmessage = (e: MessageEvent) => {
      const msg = e.data as WorkerMessage;
      if (msg.kind === "step") {
        onStep(msg.index, msg.text, msg.summary);
        done = msg.index + 1;
        arm();
      } else {
        finish(null);
      }
    };
    // A worker that cannot start or dies stops the step it was on, which reports it.
    worker.onerror = (e) => {
      e?.preventDefault?.();
      finish(done, true);
    };
    arm();
    worker.postMessage({ text, steps });
  });
}

export async function runRegexStepsBudgeted(
  text: string,
  steps: readonly RegexStep[],
  options: { spawn?: SpawnStepWorker | null; budgetMs?: number } = {},
): Promise<StepsResult> {
  const spawn = options.spawn === undefined ? defaultSpawn() : options.spawn;
  if (!spawn) return runRegexSteps(text, steps);
  const budgetMs = options.budgetMs ?? REGEX_STEP_BUDGET_MS;
  const summary: StepSummary[] = [];
  let current = text;
  let offset = 0;
  while (offset < steps.length) {
    const batch = steps.slice(offset);
    const base = offset;
    const { overrunAt, failed } = await runInWorker(spawn, current, batch, budgetMs, (index, next, entry) => {
      summary[base + index] = entry;
      current = next;
    });
    if (overrunAt === null) break;
    const stuck = batch[overrunAt];
    if (!stuck) break;
    summary[base + overrunAt] = { stepId: stuck.id, matches: 0, error: failed ? WORKER_FAILED_MESSAGE : overrunMessage(budgetMs) };
    offset = base + overrunAt + 1;
  }
  return { result: current, summary };
}

let spawnOverride: SpawnStepWorker | null | undefined;

/** Tests replace the worker factory (null: run in place). */
export function setStepWorkerFactory(spawn: SpawnStepWorker | null | undefined): void {
  spawnOverride = spawn;
}

function defaultSpawn(): SpawnStepWorker | null {
  if (spawnOverride !== undefined) return spawnOverride;
  if (typeof Worker === "undefined") return null;
  return () => new Worker(new URL("./regexWorker.ts", import.meta.url), { type: "module" }) as unknown as StepWorker;
}
