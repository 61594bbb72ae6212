import { afterEach, describe, expect, it } from "vitest";
import { setPipelineInvoke } from "../invoke.ts";
import { pipelineState } from "../state.ts";
import { consoleCalls, consoleLines } from "../testing/console.ts";
import { flushMicrotasks } from "../testing/deferred.ts";
import { installFakeInvoke } from "../testing/fakeInvoke.ts";
import { desktopUsageTraceSink, formatUsageTraceLine, setUsageTraceSink, usageTraceLog, type UsageTraceIds } from "./trace.ts";

afterEach(() => {
  setUsageTraceSink(null);
  setPipelineInvoke(null);
});

describe("usage trace line", () => {
  const long = { text: "x".repeat(1489) }; // {"text":"…"} is 1,500 characters
  it.each([
    {
      name: "all parts",
      args: ["parse_cost", "estimated costUsd from audio duration", { costUsd: 0.015 }, { transcriptId: "t1", predictionId: "p1" }],
      line: '[qeb:usage] parse_cost transcript=t1 prediction=p1 — estimated costUsd from audio duration {"costUsd":0.015}',
    },
    {
      name: "empty data and empty ids are left out",
      args: ["usage_dispatch", "m", {}, { transcriptId: "", stepId: "s", predictionId: null }],
      line: "[qeb:usage] usage_dispatch step=s — m",
    },
    { name: "no data", args: ["enrich_recipe", "m"], line: "[qeb:usage] enrich_recipe — m" },
    {
      name: "long data is cut at 1,200 characters",
      args: ["enrich_metadata", "m", long],
      line: `[qeb:usage] enrich_metadata — m ${JSON.stringify(long).slice(0, 1200)}… (1500 chars)`,
    },
    {
      name: "a cut never splits a surrogate pair",
      args: ["enrich_metadata", "m", { t: `${"y".repeat(1193)}😀😀` }],
      line: `[qeb:usage] enrich_metadata — m {"t":"${"y".repeat(1193)}… (1205 chars)`,
    },
    {
      name: "data that is not JSON is printed as text",
      args: ["parse_cost", "m", { n: 1n }],
      line: "[qeb:usage] parse_cost — m [object Object]",
    },
  ] as { name: string; args: [string, string, unknown?, UsageTraceIds?]; line: string }[])("$name", ({ args, line }) => {
    expect(formatUsageTraceLine(...args)).toBe(line);
  });
});

describe("usageTraceLog", () => {
  it("prints on the information channel and hands the line and ids to the sink", () => {
    const seen: [string, UsageTraceIds][] = [];
    setUsageTraceSink((line, ids) => void seen.push([line, ids]));
    usageTraceLog("ledger_sink", "hello", undefined, { transcriptId: "t9" });
    expect(consoleLines("info")).toEqual(["[qeb:usage] ledger_sink transcript=t9 — hello"]);
    expect(seen).toEqual([["[qeb:usage] ledger_sink transcript=t9 — hello", { transcriptId: "t9" }]]);
  });

  it.each([
    ["throws", () => { throw new Error("sink down"); }],
    ["rejects", () => Promise.reject(new Error("sink down"))],
  ])("a sink that %s never reaches the caller", async (_name, sink) => {
    setUsageTraceSink(sink);
    expect(() => usageTraceLog("parse_cost", "m")).not.toThrow();
    await flushMicrotasks();
  });

  it("the desktop sink appends through the bridge without waiting, and warns when that fails", async () => {
    const fake = installFakeInvoke();
    pipelineState().desktopTraceSinkInstalled = false; // as on a fresh page
    desktopUsageTraceSink();
    usageTraceLog("persist_recipe", "one", undefined, { transcriptId: "t1" });
    usageTraceLog("persist_recipe", "two");
    expect(fake.callsOf("append_usage_trace_log")).toEqual([
      { line: "[qeb:usage] persist_recipe transcript=t1 — one", transcriptId: "t1" },
      { line: "[qeb:usage] persist_recipe — two", transcriptId: null },
    ]);

    fake.on("append_usage_trace_log", () => {
      throw "disk full";
    });
    usageTraceLog("persist_recipe", "three");
    await flushMicrotasks();
    expect(consoleCalls("warn").map((c) => c.args)).toEqual([["[qeb:usage] append_usage_trace_log failed", "disk full"]]);
  });
});
