import { describe, expect, it } from "vitest";
import { runRegexStep, type RegexStep } from "@/domain/textCleanup";
import { WORKER_FAILED_MESSAGE, overrunMessage, runRegexStepsBudgeted, type StepWorker } from "./regexRunner";

const step = (id: string, pattern: string, replacement: string): RegexStep => ({ id, pattern, replacement });

/** A worker that runs steps like the real one, but stops answering at a step whose id is "hang"
 *  (as a catastrophic pattern would). */
function fakeWorkers() {
  const spawned: { terminated: boolean }[] = [];
  const spawn = (): StepWorker => {
    const state = { terminated: false };
    spawned.push(state);
    const worker: StepWorker = {
      onmessage: null,
      onerror: null,
      terminate: () => {
        state.terminated = true;
      },
      postMessage: (msg) => {
        const { text, steps } = msg as { text: string; steps: RegexStep[] };
        if (steps[0]?.id === "crash") {
          setTimeout(() => worker.onerror?.({ preventDefault() {} } as ErrorEvent), 1);
          return;
        }
        void (async () => {
          let current = text;
          for (const [index, s] of steps.entries()) {
            await new Promise((r) => setTimeout(r, 1));
            if (state.terminated || s.id === "hang") return;
            const r = runRegexStep(current, s);
            current = r.text;
            worker.onmessage?.({ data: { kind: "step", index, text: current, summary: r.summary } } as MessageEvent);
          }
          if (!state.terminated) worker.onmessage?.({ data: { kind: "done" } } as MessageEvent);
        })();
      },
    };
    return worker;
  };
  return { spawn, spawned };
}

describe("steps with a time budget", () => {
  it("gives the same result as running in place", async () => {
    const steps = [step("a", "x", "y"), step("b", "y+", "z")];
    const { spawn, spawned } = fakeWorkers();
    expect(await runRegexStepsBudgeted("xxay", steps, { spawn })).toEqual(await runRegexStepsBudgeted("xxay", steps, { spawn: null }));
    expect(spawned.every((w) => w.terminated)).toBe(true);
  });

  it("stops an overrunning step, reports it, keeps its input text and runs the later steps", async () => {
    const { spawn, spawned } = fakeWorkers();
    const r = await runRegexStepsBudgeted("aaa b", [step("one", "b", "B"), step("hang", "(a+)+$", ""), step("three", "a", "c")], {
      spawn,
      budgetMs: 30,
    });
    expect(r.result).toBe("ccc B");
    expect(r.summary).toEqual([
      { stepId: "one", matches: 1 },
      { stepId: "hang", matches: 0, error: overrunMessage(30) },
      { stepId: "three", matches: 3 },
    ]);
    expect(spawned).toHaveLength(2);
    expect(spawned.every((w) => w.terminated)).toBe(true);
  });

  it("reports a worker that dies on a step as that step's failure, not as an overrun", async () => {
    const { spawn } = fakeWorkers();
    const r = await runRegexStepsBudgeted("ab", [step("crash", "a", "x"), step("two", "b", "y")], { spawn, budgetMs: 1000 });
    expect(r).toEqual({
      result: "ay",
      summary: [
        { stepId: "crash", matches: 0, error: WORKER_FAILED_MESSAGE },
        { stepId: "two", matches: 1 },
      ],
    });
  });
});
