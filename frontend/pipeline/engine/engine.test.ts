import { afterEach, describe, expect, it, vi } from "vitest";
import { createStepOutput } from "../shapes/envelopes.ts";
import type { StepExecutionResult } from "../shapes/types.ts";
import { consoleCalls, consoleLines } from "../testing/console.ts";
import { deferred, flushMicrotasks } from "../testing/deferred.ts";
import { FAKE_HF_TOKEN, FAKE_REPLICATE_TOKEN } from "../testing/secrets.ts";
import { failedOutput, fakeStep, runningProbe } from "../testing/steps.ts";
import type { FetchPredictionForCost } from "../usage/cost.ts";
import { RecipeEngine } from "./RecipeEngine.ts";
import {
  QEB_EMIT_METADATA_KEY,
  type MetadataEvent,
  type MetadataEventContext,
  type PipelineStep,
  type ProgressSnapshot,
  type RecipeDefinition,
} from "./types.ts";

afterEach(() => {
  vi.useRealTimers();
});

function recipe(steps: PipelineStep[], extra: Partial<RecipeDefinition> = {}): RecipeDefinition {
  return {
    id: "r",
    name: "Recipe R",
    description: "",
    inputType: "X",
    outputType: "X",
    costEstimate: 0,
    executionTimeout: 1000,
    steps,
    ...extra,
  };
}

interface RecordedEvent {
  event: MetadataEvent;
  context: MetadataEventContext;
}

function engineWith(steps: PipelineStep[], extra: Partial<RecipeDefinition> = {}) {
  const engine = new RecipeEngine();
  const events: RecordedEvent[] = [];
  engine.registerMetadataSink({ id: "record", handle: (event, context) => void events.push({ event, context }) });
  engine.registerRecipe(recipe(steps, extra));
  const ofKind = (kind: string) => events.filter((e) => e.event.kind === kind).map((e) => e.event.value as Record<string, any>);
  return { engine, events, ofKind };
}

describe("registration", () => {
  it.each([
    { name: "no steps", steps: [], error: "Recipe 'r' has no steps" },
    {
      name: "unknown parent",
      steps: [fakeStep("a"), fakeStep("b", { dependsOn: ["zz"] })],
      error: "Recipe 'r': step 'b' depends on unknown step 'zz'",
    },
    {
      name: "type mismatch with the previous step",
      steps: [fakeStep("a", { outputType: "WordJsonArray" }), fakeStep("b", { inputType: "AudioLocation" })],
      error: "Recipe 'r': step 'b' expects input 'AudioLocation' from 'a' but parent outputs 'WordJsonArray'",
    },
    {
      name: "a list of one parent's type is accepted",
      steps: [fakeStep("a", { outputType: "AudioLocation" }), fakeStep("b", { inputType: "AudioLocationArray" })],
      error: null,
    },
    {
      name: "a cycle registers (it deadlocks at run time)",
      steps: [fakeStep("a"), fakeStep("B", { dependsOn: ["C"] }), fakeStep("C", { dependsOn: ["B"] })],
      error: null,
    },
  ])("$name", ({ steps, error }) => {
    const engine = new RecipeEngine();
    const register = () => engine.registerRecipe(recipe(steps));
    if (error) expect(register).toThrow(error);
    else expect(register).not.toThrow();
  });

  it("keeps first-registration order when a recipe is registered again", () => {
    const engine = new RecipeEngine();
    engine.registerRecipe(recipe([fakeStep("a")], { id: "one" }));
    engine.registerRecipe(recipe([fakeStep("a")], { id: "two" }));
    engine.registerRecipe(recipe([fakeStep("b")], { id: "one", name: "again" }));
    expect(engine.getRecipes().map((r) => `${r.id}:${r.name}`)).toEqual(["one:again", "two:Recipe R"]);
    expect(engine.getRecipe("nope")).toBeUndefined();
  });

  it("running an unknown recipe throws", async () => {
    await expect(new RecipeEngine().executeRecipe("ghost", null)).rejects.toThrow("Recipe 'ghost' not found");
  });

  it("execution ids are given or generated", async () => {
    const { engine } = engineWith([fakeStep("a")]);
    expect((await engine.executeRecipe("r", null, { executionId: "t-42" })).executionId).toBe("t-42");
    expect((await engine.executeRecipe("r", null, { executionId: "" })).executionId).toMatch(/^exec_\d{13}_[0-9a-z]{0,9}$/);
  });
});

describe("scheduling", () => {
  const fanOut = (n: number, probe: ReturnType<typeof runningProbe>) => [
    fakeStep("s1", { probe }),
    ...Array.from({ length: n }, (_, i) => fakeStep(`c${i + 1}`, { dependsOn: ["s1"], probe })),
  ];

  it.each([
    { maxConcurrency: 0, children: 3, max: 1 },
    { maxConcurrency: -2, children: 3, max: 1 },
    { maxConcurrency: undefined, children: 6, max: 4 },
    { maxConcurrency: 2, children: 3, max: 2 },
  ])("maxConcurrency $maxConcurrency runs at most $max steps together", async ({ maxConcurrency, children, max }) => {
    const probe = runningProbe();
    const { engine } = engineWith(fanOut(children, probe), { maxConcurrency });
    const result = await engine.executeRecipe("r", null);
    expect(result.success).toBe(true);
    expect(probe.maxRunning).toBe(max);
    expect(probe.started).toHaveLength(children + 1);
  });

  it("fills waves in recipe order: [s1], [c1, c2], [c3] with concurrency 2", async () => {
    const probe = runningProbe();
    const snapshots: [string, ProgressSnapshot][] = [];
    const { engine } = engineWith(fanOut(3, probe), { maxConcurrency: 2 });
    await engine.executeRecipe("r", null, { progressCallback: (stage, _i, _n, snap) => void snapshots.push([stage, snap]) });
    expect(snapshots).toEqual([
      ["s1", { running: ["s1"], completed: [], failed: [] }],
      ["c1", { running: ["c1", "c2"], completed: ["s1"], failed: [] }],
      ["c2", { running: ["c1", "c2"], completed: ["s1"], failed: [] }],
      ["c3", { running: ["c3"], completed: ["s1", "c1", "c2"], failed: [] }],
      ["COMPLETED", { running: [], completed: ["s1", "c1", "c2", "c3"], failed: [] }],
    ]);
  });

  it("a dependency cycle fails the run naming the stuck steps in recipe order", async () => {
    const { engine } = engineWith([fakeStep("A"), fakeStep("B", { dependsOn: ["C"] }), fakeStep("C", { dependsOn: ["B"] })]);
    const result = await engine.executeRecipe("r", null);
    expect(result).toMatchObject({ success: false, error: "Recipe 'r': dependency deadlock (remaining: B, C)" });
    expect(result.stepResults.map((r) => r.stepId)).toEqual(["A"]);
  });

  it("the last step in recipe order gives the data even when it finished earlier; results come in recipe order", async () => {
    const { engine } = engineWith([
      fakeStep("A"),
      fakeStep("B", { dependsOn: ["C"] }),
      fakeStep("C", { dependsOn: ["A"] }),
      fakeStep("D", { dependsOn: ["A"] }),
    ]);
    const probe: string[] = [];
    const result = await engine.executeRecipe("r", "input", { stepResultCallback: (rs) => void probe.push(rs.at(-1)!.stepId) });
    expect(probe).toEqual(["A", "C", "D", "B"]);
    expect(result.data).toBe("D");
    expect(result.stepResults.map((r) => r.stepId)).toEqual(["A", "B", "C", "D"]);
  });
});

describe("step input", () => {
  const dataStep = (id: string, data: unknown, outputType: string, dependsOn?: string[]) =>
    fakeStep(id, { outputType, inputType: "AudioLocation", dependsOn, work: () => createStepOutput(data, { stepId: id }) });

  it.each([
    {
      name: "an aggregating step gets its parents' data in dependsOn order",
      steps: [
        dataStep("a", "audio", "AudioLocation"),
        dataStep("w1", ["one"], "WordJsonArray", ["a"]),
        dataStep("w2", ["two"], "WordJsonArray", ["a"]),
        fakeStep("agg", { inputType: "WordJsonArrayArray", dependsOn: ["w2", "w1"] }),
      ],
      input: [["two"], ["one"]],
    },
    {
      name: "a single parent of the element type gives a one-element list",
      steps: [dataStep("a", "loc", "AudioLocation"), fakeStep("agg", { inputType: "AudioLocationArray" })],
      input: ["loc"],
    },
    {
      name: "two parents with equal JSON pass the first parent's data",
      steps: [
        dataStep("a", "x", "AudioLocation"),
        dataStep("p1", { k: [1] }, "T", ["a"]),
        dataStep("p2", { k: [1] }, "T", ["a"]),
        fakeStep("agg", { inputType: "T", dependsOn: ["p1", "p2"] }),
      ],
      input: { k: [1] },
    },
    {
      name: "the first step gets the recipe input",
      steps: [fakeStep("agg", { inputType: "anything" })],
      input: "recipe-input",
    },
  ])("$name", async ({ steps, input }) => {
    const probe = runningProbe();
    const last = steps.at(-1)!;
    const watched = fakeStep(last.id, { inputType: last.inputType, dependsOn: last.dependsOn, probe });
    const { engine } = engineWith([...steps.slice(0, -1), watched]);
    const result = await engine.executeRecipe("r", "recipe-input");
    expect(result.success).toBe(true);
    expect(probe.inputs.get(last.id)!.data).toEqual(input);
  });

  it.each([
    {
      name: "mixed parent types",
      steps: [
        dataStep("a", "x", "AudioLocation"),
        dataStep("w", ["w"], "WordJsonArray", ["a"]),
        dataStep("v", [["v"]], "WordJsonArrayArray", ["a"]),
        fakeStep("agg", { inputType: "WordJsonArrayArray", dependsOn: ["w", "v"] }),
      ],
      error: "Recipe 'r': step 'agg' aggregates mixed parent output types",
    },
    {
      name: "parents that disagree",
      steps: [
        dataStep("a", "x", "AudioLocation"),
        dataStep("p1", { k: 1 }, "T", ["a"]),
        dataStep("p2", { k: 2 }, "T", ["a"]),
        fakeStep("agg", { inputType: "T", dependsOn: ["p1", "p2"] }),
      ],
      error: "Recipe 'r': step 'agg' has multiple parents with mismatched outputs",
    },
  ])("$name fail the run without running the step", async ({ steps, error }) => {
    const { engine, ofKind } = engineWith(steps);
    const result = await engine.executeRecipe("r", null);
    expect(result).toMatchObject({ success: false, error });
    expect(ofKind("timing.step").map((t) => t.stepId)).not.toContain("agg");
  });
});

describe("metadata", () => {
  it("a step's keys reach later waves, not its siblings, and the emit function never leaves a step", async () => {
    const probe = runningProbe();
    const passThrough = (id: string, extra: Record<string, unknown>, dependsOn?: string[]) =>
      fakeStep(id, { probe, dependsOn, work: (input) => createStepOutput(id, { stepId: id, metadata: { ...input.metadata, ...extra } }) });
    const { engine } = engineWith([
      passThrough("s1", { fromS1: 1 }),
      passThrough("s2", { fromS2: 2, shared: "s2" }, ["s1"]),
      passThrough("s3", { fromS3: 3, shared: "s3" }, ["s1"]),
      passThrough("s4", {}, ["s2"]),
    ]);
    const result = await engine.executeRecipe("r", null, { metadata: { initial: true } });
    expect(result.success).toBe(true);

    const meta = (id: string) => probe.inputs.get(id)!.metadata!;
    expect(meta("s1")).toMatchObject({ initial: true });
    expect(meta("s3")).toMatchObject({ fromS1: 1 });
    expect(meta("s3")).not.toHaveProperty("fromS2");
    expect(meta("s4")).toMatchObject({ initial: true, fromS1: 1, fromS2: 2, fromS3: 3, shared: "s3" });
    for (const id of ["s1", "s2", "s3", "s4"]) expect(typeof meta(id)[QEB_EMIT_METADATA_KEY]).toBe("function");
    for (const r of result.stepResults) expect(r.metadata).not.toHaveProperty(QEB_EMIT_METADATA_KEY);
  });

  it("emit hands events to every sink in order with the step's context, without waiting", async () => {
    const engine = new RecipeEngine();
    const order: string[] = [];
    const sinkGate = deferred();
    engine.registerMetadataSink({
      id: "slow",
      handle: async (event, ctx) => {
        order.push(`slow:${event.kind}:${ctx.stepId}:${ctx.transcriptId}`);
        if (event.kind === "custom") await sinkGate.promise;
      },
    });
    engine.registerMetadataSink({ id: "failing", handle: () => { throw new Error("sink down"); } });
    engine.registerMetadataSink({ id: "last", handle: (event) => void order.push(`last:${event.kind}`) });
    const step = fakeStep("emitter", {
      work: (input) => {
        (input.metadata![QEB_EMIT_METADATA_KEY] as (e: MetadataEvent) => void)({ kind: "custom", value: 1 });
        order.push("step returned");
        return createStepOutput("done", { stepId: "emitter" });
      },
    });
    engine.registerRecipe(recipe([step]));
    const result = await engine.executeRecipe("r", null, { executionId: "t7" });
    expect(result.success).toBe(true);
    expect(order.slice(0, 2)).toEqual(["slow:custom:emitter:t7", "step returned"]);
    sinkGate.resolve();
    await flushMicrotasks();
    expect(order).toContain("last:custom");
    expect(order.indexOf("last:custom")).toBeGreaterThan(order.indexOf("slow:custom:emitter:t7"));
  });
});

describe("failure", () => {
  it.each([
    { name: "an output with success false", work: () => failedOutput("boom", { kept: false }), error: "boom" },
    { name: "a thrown error", work: () => { throw new Error("kaput"); }, error: "kaput" },
    { name: "a bridge rejection (a plain string)", work: () => Promise.reject("HTTP error: 401 Unauthorized"), error: "HTTP error: 401 Unauthorized" },
    { name: "a failure without a message", work: () => ({ ...failedOutput(""), error: undefined }), error: "Step Step b failed" },
  ])("$name fails the run with one timing event and no metadata", async ({ work, error }) => {
    const { engine, ofKind } = engineWith([fakeStep("a"), fakeStep("b", { work }), fakeStep("c")]);
    const stages: string[] = [];
    const result = await engine.executeRecipe("r", null, { progressCallback: (stage) => void stages.push(stage) });
    expect(result).toMatchObject({ success: false, error });
    expect(result.data).toBeUndefined();
    expect(result.stepResults).toHaveLength(2);
    expect(result.stepResults[1]).toEqual({
      stepId: "b",
      stepName: "Step b",
      success: false,
      executionTime: expect.any(Number),
      inputType: "X",
      outputType: "X",
      error,
    });
    expect(ofKind("timing.step").filter((t) => t.stepId === "b")).toEqual([expect.objectContaining({ success: false })]);
    expect(stages).toEqual(["a", "b", "ERROR"]);
    expect(result.logs.map((l) => l.message)).toEqual([
      "Starting recipe execution: Recipe R",
      "Executing step: Step a",
      "Step completed successfully: Step a",
      "Executing step: Step b",
      "Step failed: Step b",
      "Recipe execution failed",
    ]);
  });

  it.each([
    { pricing: "without", fetch: undefined },
    { pricing: "with", fetch: async () => null },
  ])("a sibling that finishes after the run failed changes nothing the caller holds ($pricing pricing)", async ({ fetch }) => {
    const slowGate = deferred();
    const late: string[] = [];
    const { engine, ofKind } = engineWith([
      fakeStep("a"),
      fakeStep("fast", { dependsOn: ["a"], work: () => failedOutput("fast failed") }),
      fakeStep("slow", {
        dependsOn: ["a"],
        gate: () => slowGate.promise,
        work: () => createStepOutput("slow", { metadata: { aiUsage: [{ idempotencyKey: "k", kind: "ASR", provider: "replicate", externalRequestId: "req" }] } }),
      }),
    ]);
    const result = await engine.executeRecipe("r", null, {
      progressCallback: (stage) => void late.push(`progress:${stage}`),
      stepResultCallback: (rs) => void late.push(`results:${rs.length}`),
      onStepOutput: (id) => void late.push(`output:${id}`),
      fetchReplicatePredictionForCost: fetch,
    });
    const frozen = structuredClone({ stepResults: result.stepResults, logs: result.logs });
    late.length = 0;

    slowGate.resolve();
    await vi.waitFor(() => expect(ofKind("timing.step").map((t) => t.stepId)).toEqual(["a", "fast", "slow"]));
    await flushMicrotasks();
    // Billed usage of a late step still reaches the sinks (the ledger merge is idempotent).
    expect(ofKind("usage.aiEvent")).toHaveLength(fetch ? 1 : 0);
    expect(late).toEqual([]);
    expect({ stepResults: result.stepResults, logs: result.logs }).toEqual(frozen);
  });
});

describe("callbacks and logs", () => {
  it("failing callbacks and sinks never fail the run; a failing completion hook is a warning", async () => {
    const engine = new RecipeEngine();
    engine.registerMetadataSink({ id: "bad", handle: () => Promise.reject(new Error("sink")) });
    engine.registerRecipe(recipe([fakeStep("a"), fakeStep("b")]));
    const result = await engine.executeRecipe("r", null, {
      progressCallback: () => { throw new Error("progress"); },
      stepResultCallback: () => Promise.reject(new Error("results")),
      onStepOutput: () => Promise.reject("output"),
      onRecipeComplete: () => Promise.reject(new Error("hook")),
    });
    expect(result.success).toBe(true);
    expect(result.data).toBe("b");
    const warn = result.logs.find((l) => l.level === "warn")!;
    expect(warn).toMatchObject({ message: "Post-recipe hook failed (recipe still succeeded)", data: { error: "hook" } });
  });

  it("completion hook, step outputs and step results see the run", async () => {
    const seen: unknown[] = [];
    const { engine, ofKind } = engineWith([fakeStep("a"), fakeStep("b")]);
    const result = await engine.executeRecipe("r", "in", {
      executionId: "t1",
      onStepOutput: (id, out) => void seen.push(["output", id, out.data]),
      onRecipeComplete: (c) => void seen.push(["complete", c.recipeId, c.executionId, c.data, c.stepResults.length]),
    });
    expect(seen).toEqual([["output", "a", "a"], ["output", "b", "b"], ["complete", "r", "t1", "b", 2]]);
    const timing = ofKind("timing.step");
    expect(timing).toHaveLength(2);
    expect(timing.map((t) => t.durationMs)).toEqual(result.stepResults.map((r: StepExecutionResult) => r.executionTime));
    expect(timing[0]).toMatchObject({ stepId: "a", success: true, queuedAt: timing[0].startedAt });
  });

  it("entries name the step started most recently, reach the logger and are echoed on the console", async () => {
    const entries: string[] = [];
    const engine = new RecipeEngine({ logger: (e) => void entries.push(`${e.level}|${e.stepId ?? "-"}|${e.message}`) });
    engine.registerRecipe(recipe([fakeStep("a", { name: "Alpha" })]));
    await engine.executeRecipe("r", null, { metadata: { qebRecipeProvenance: { files: ["x.trm"] } } });
    expect(entries).toEqual([
      "info|-|Starting recipe execution: Recipe R",
      "info|-|Recipe import provenance (source files + pipeline choice)",
      "info|a|Executing step: Alpha",
      "info|a|Step completed successfully: Alpha",
      "info|a|Recipe execution completed successfully",
    ]);
    const echoes = consoleCalls("log").filter((c) => String(c.args[0]).startsWith("[RecipeEngine]"));
    expect(String(echoes[0].args[0])).toMatch(/^\[RecipeEngine\] \d{4}-\d\d-\d\dT[\d:.]+Z – Starting recipe execution: Recipe R$/);
    expect(echoes[1].args[1]).toEqual({ files: ["x.trm"] });
    expect(String(echoes[2].args[0])).toMatch(/^\[RecipeEngine\] \[Alpha\] \S+ – Executing step: Alpha$/);
  });
});

describe("usage", () => {
  const usageRow = (n: number, extra: Record<string, unknown> = {}) => ({
    idempotencyKey: `asr:t1:u:p${n}`,
    kind: "ASR",
    provider: "replicate",
    model: "owner/whisperx",
    costUsd: null,
    metadata: { replicate: { predictionId: `p${n}` } },
    ...extra,
  });
  const usageStep = (rows: unknown) => fakeStep("u", { work: () => createStepOutput("words", { stepId: "u", metadata: { aiUsage: rows } }) });

  it("without a fetch function nothing is priced or dispatched", async () => {
    const { engine, ofKind } = engineWith([usageStep([usageRow(1), usageRow(2)])]);
    const result = await engine.executeRecipe("r", null);
    expect(result.success).toBe(true);
    expect(ofKind("usage.aiEvent")).toEqual([]);
    expect(consoleLines("info").filter((l) => l.startsWith("[qeb:usage]"))).toEqual([]);
    expect((result.stepResults[0].metadata!.aiUsage as unknown[])[0]).toMatchObject({ costUsd: null });
  });

  it("prices each step's rows and dispatches billable ones strictly one after another", async () => {
    const engine = new RecipeEngine();
    const log: string[] = [];
    engine.registerMetadataSink({
      id: "ledger",
      handle: async (event) => {
        if (event.kind !== "usage.aiEvent") return;
        const key = (event.value as { idempotencyKey: string }).idempotencyKey;
        log.push(`start ${key}`);
        await new Promise((r) => setTimeout(r, 5));
        log.push(`end ${key}`);
      },
    });
    engine.registerRecipe(recipe([usageStep([usageRow(1), usageRow(2), { idempotencyKey: "free", kind: "OTHER", provider: "local" }])]));
    const fetched: string[] = [];
    const fetch: FetchPredictionForCost = async (id) => {
      fetched.push(id);
      return { usage: { total_cost: 0.25 }, metrics: {}, requestId: `req-${id}`, input: { huggingface_access_token: FAKE_HF_TOKEN, api_token: FAKE_REPLICATE_TOKEN } } as never;
    };
    const result = await engine.executeRecipe("r", null, { executionId: "t1", fetchReplicatePredictionForCost: fetch });

    expect(log).toEqual(["start asr:t1:u:p1", "end asr:t1:u:p1", "start asr:t1:u:p2", "end asr:t1:u:p2"]);
    // once after the step, once more in the final pass
    expect(fetched).toEqual(["p1", "p2", "p1", "p2"]);
    const rows = result.stepResults[0].metadata!.aiUsage as Record<string, unknown>[];
    expect(rows.map((r) => r.costUsd)).toEqual([0.25, 0.25, undefined]);
    expect(consoleLines("info")).toContain(
      '[qeb:usage] usage_dispatch transcript=t1 step=u — step completed — 3 aiUsage row(s), 2 billable for usage.aiEvent {"stepName":"Step u","costs":[{"costUsd":0.25,"idempotencyKey":"asr:t1:u:p1"},{"costUsd":0.25,"idempotencyKey":"asr:t1:u:p2"},{"idempotencyKey":"free"}]}',
    );
  });

  it("rows that are not billable are traced, not dispatched", async () => {
    const { engine, ofKind } = engineWith([usageStep({ idempotencyKey: "k", kind: "OTHER", provider: "local" })]);
    await engine.executeRecipe("r", null, { executionId: "t1", fetchReplicatePredictionForCost: async () => null });
    expect(ofKind("usage.aiEvent")).toEqual([]);
    expect(consoleLines("info")).toContain(
      '[qeb:usage] usage_dispatch transcript=t1 step=u — aiUsage rows present but none passed shouldDispatchUsageAiEvent {"stepName":"Step u"}',
    );
  });

  it("the final pass waits 1200 ms between attempts and also runs for a failed recipe", async () => {
    vi.useFakeTimers();
    const fetched: number[] = [];
    const failing = fakeStep("f", { gate: async () => {}, work: () => failedOutput("nope") });
    const { engine } = engineWith([
      fakeStep("u", { gate: async () => {}, work: () => createStepOutput("w", { metadata: { aiUsage: [usageRow(1)] } }) }),
      failing,
    ]);
    const done = engine.executeRecipe("r", null, {
      fetchReplicatePredictionForCost: async () => {
        fetched.push(Date.now());
        return null;
      },
    });
    await vi.advanceTimersByTimeAsync(60_000);
    const result = await done;
    expect(result).toMatchObject({ success: false, error: "nope" });
    expect(fetched).toHaveLength(5 + 8);
    const gaps = fetched.slice(1).map((t, i) => t - fetched[i]);
    expect(gaps.slice(0, 4)).toEqual([900, 900, 900, 900]);
    expect(gaps.slice(5)).toEqual([1200, 1200, 1200, 1200, 1200, 1200, 1200]);
  });
});
