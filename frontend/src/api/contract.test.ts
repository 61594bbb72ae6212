// @vitest-environment node
// The page's side of the contract with the native command table (commandTable.generated.json,
// which a native test keeps current): every wrapper sends a command the table has, with declared
// keys of the declared kinds, no page code outside the wrappers spells a command name, and every
// call the pipeline package makes names a command of the table with its declared keys.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Invoke, Listen } from "@/platform/types";
import { COMMAND_TABLE, findCommand, type ArgKind, type CommandArg } from "./commandTable";
import { createDesktopApi, type DesktopApi } from "./desktopApi";
import type { Transcript } from "./records";
import { CASES, ledger } from "@/test/wrapperCases";
import { setPipelineInvoke, type PipelineInvoke } from "@qeb/pipeline/invoke";
import { updateTranscriptUsageLedger } from "@qeb/pipeline/ledger";

const noListen: Listen = async () => () => {};

// Calls that reach the optional keys the plain cases leave out.
const OPTIONAL_KEY_CALLS: Array<[label: string, call: (api: DesktopApi) => Promise<unknown>]> = [
  ["extractAudioSegment with a channel", (a) => a.extractAudioSegment("/a.wav", 0.5, 2, 1)],
  ["saveTextFileWithDialog with an extension", (a) => a.saveTextFileWithDialog("c", "n.srt", "srt")],
  ["updateTranscriptUsageLedger with every total", (a) =>
    a.updateTranscriptUsageLedger("t1", { ...ledger, totalAsrCostUsd: 0.1, totalLlmCostUsd: 0.2, costByStageJson: "{}" })],
  ["updateTranscriptReviewMetadata with every key", (a) =>
    a.updateTranscriptReviewMetadata("t1", {
      caseTitle: "R v X",
      scheduledStartAt: null,
      reviewerStatus: "done",
      progressPercent: 50,
      notesJson: "[]",
      selectionHistoryJson: "[]",
      checkpointsJson: "[]",
    })],
];

function kindMismatch(kind: ArgKind, v: unknown): boolean {
  switch (kind) {
    case "text":
      return typeof v !== "string";
    case "i64":
    case "i32":
    case "u32":
      return !Number.isInteger(v);
    case "number":
      return typeof v !== "number";
    case "textList":
      return !Array.isArray(v) || v.some((e) => typeof e !== "string");
    case "numberList":
      return !Array.isArray(v) || v.some((e) => typeof e !== "number");
    case "record":
      return typeof v !== "object" || v === null;
    case "recordList":
      return !Array.isArray(v);
  }
}

/** What is wrong with the command a call names and the keys it sends, whatever their values. */
function keyProblems(command: string, keys: readonly string[]): string[] {
  const entry = findCommand(command);
  if (!entry) return [`${command}: not in the native command table`];
  const problems: string[] = [];
  if (!entry.pageInvoked) problems.push(`${command}: the native side marks it as not called by the page`);
  const declared = new Set(entry.args.map((a) => a.key));
  for (const key of keys) {
    if (!declared.has(key)) problems.push(`${command}: sends undeclared key ${key}`);
  }
  for (const a of entry.args) {
    if (a.presence === "required" && !keys.includes(a.key)) problems.push(`${command}: required key ${a.key} is missing`);
  }
  return problems;
}

/** What is wrong with one call against the table ([] when nothing). */
function contractProblems(command: string, args: Record<string, unknown> | undefined): string[] {
  const sent = Object.entries(args ?? {}).filter(([, v]) => v !== undefined);
  const problems = keyProblems(command, sent.map(([key]) => key));
  const declared = new Map<string, CommandArg>((findCommand(command)?.args ?? []).map((a) => [a.key, a]));
  for (const [key, v] of sent) {
    const a = declared.get(key);
    if (!a) continue;
    if (v === null) {
      if (a.presence === "required") problems.push(`${command}: required key ${a.key} is null`);
    } else if (kindMismatch(a.kind, v)) {
      problems.push(`${command}: ${a.key} is not of kind ${a.kind}`);
    }
  }
  return problems;
}

async function recordCalls(call: (api: DesktopApi) => Promise<unknown>) {
  const invoke = vi.fn<Invoke>(async () => "/saved/path");
  await call(createDesktopApi({ invoke, listen: noListen, confirm: () => false }));
  return invoke.mock.calls.map(([command, args]) => ({ command, args }));
}

describe("wrappers against the native command table", () => {
  it.each([...CASES.map(([name, call]) => [name, call] as const), ...OPTIONAL_KEY_CALLS])(
    "%s sends declared keys of declared kinds",
    async (_label, call) => {
      const calls = await recordCalls(call);
      expect(calls.length).toBeGreaterThan(0);
      expect(calls.flatMap((c) => contractProblems(c.command, c.args))).toEqual([]);
    },
  );

  it.each([
    ["a command the table lacks", "get_everything", {}, "get_everything: not in the native command table"],
    ["an undeclared key", "get_transcript", { id: "a", extra: 1 }, "get_transcript: sends undeclared key extra"],
    ["a missing required key", "get_transcript", {}, "get_transcript: required key id is missing"],
    ["a wrong kind", "update_transcript_word_counts", { id: "a", initial: 1.5, finalCount: 2 },
      "update_transcript_word_counts: initial is not of kind i64"],
    ["a command only reached from outside", "jobs_status", { transcriptId: "a" },
      "jobs_status: the native side marks it as not called by the page"],
  ])("the check itself catches %s", (_label, command, args, problem) => {
    expect(contractProblems(command, args)).toContain(problem);
  });
});

const SRC = fileURLToPath(new URL("..", import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

// Texts that only share a command's name (a usage-trace phase called like the command).
const SAME_NAMED_NON_COMMANDS = new Set(["services/runner/recipeRunner.ts: execute_recipe"]);

describe("every command the page calls is wrapped", () => {
  it("no page code outside the wrappers names a native command", () => {
    const names = new Set(COMMAND_TABLE.commands.map((c) => c.name));
    const offenders: string[] = [];
    for (const file of sourceFiles(SRC)) {
      const rel = relative(SRC, file);
      if (rel.startsWith("api/commands/") || rel.startsWith("test/")) continue;
      for (const [, literal] of readFileSync(file, "utf8").matchAll(/["'`]([a-z][a-z0-9_]*)["'`]/g)) {
        if (names.has(literal!) && !SAME_NAMED_NON_COMMANDS.has(`${rel}: ${literal}`)) offenders.push(`${rel}: ${literal}`);
      }
    }
    expect(offenders).toEqual([]);
  });

  it("the wrapped commands are the ones the native side lets the page call", () => {
    const wrapped = new Set(CASES.map(([, , command]) => command));
    const notForPage = COMMAND_TABLE.commands.filter((c) => !c.pageInvoked).map((c) => c.name);
    expect(notForPage.filter((name) => wrapped.has(name))).toEqual([]);
  });
});

// The pipeline package sends its commands through its own road (pipelineInvoke, or a bridge of that
// type handed in); its calls are read from its source: the command's name and the keys of the
// argument object as written. Test and benchmark support (testing/, bench/: they also drive the
// back end from outside the page) is left out, like src/test/ above.
const PIPELINE = fileURLToPath(new URL("../../pipeline", import.meta.url));

interface PipelineCall {
  at: string;
  /** null when the name is not written out. */
  command: string | null;
  /** The argument object's keys; null when not written out (a spread, a variable). */
  keys: string[] | null;
}

/** Index just past the bracket, string or template that opens at `from`. */
function skipBalanced(text: string, from: number): number {
  const close: Record<string, string> = { "(": ")", "[": "]", "{": "}" };
  const stack: string[] = [];
  for (let i = from; i < text.length; i++) {
    const c = text[i]!;
    if (c === '"' || c === "'" || c === "`") {
      for (i++; i < text.length && text[i] !== c; i++) if (text[i] === "\\") i++;
      if (stack.length === 0) return i + 1;
    } else if (close[c]) stack.push(close[c]);
    else if (c === stack[stack.length - 1]) {
      stack.pop();
      if (stack.length === 0) return i + 1;
    }
  }
  return text.length;
}

/** The top-level entries of an object literal's text ("{ a, b: f(1, 2), ...c }" → a, b: f(1, 2), ...c). */
function objectEntries(literal: string): string[] {
  const body = literal.slice(1, -1);
  const entries: string[] = [];
  let start = 0;
  for (let i = 0; i < body.length; ) {
    const c = body[i]!;
    if ("([{\"'`".includes(c)) i = skipBalanced(body, i);
    else {
      if (c === ",") {
        entries.push(body.slice(start, i));
        start = i + 1;
      }
      i++;
    }
  }
  entries.push(body.slice(start));
  return entries.map((e) => e.trim()).filter((e) => e !== "");
}

function pipelineCallsIn(text: string, at: string): PipelineCall[] {
  const calls: PipelineCall[] = [];
  for (const m of text.matchAll(/(?<![\w$.]|function )(?:pipelineInvoke|invoke)\s*(?:<[^()]*?>)?\s*\(/g)) {
    let i = m.index + m[0].length;
    const skipSpace = () => {
      while (/\s/.test(text[i] ?? "")) i++;
    };
    skipSpace();
    let command: string | null = null;
    const literal = /^["'`]([a-z][a-z0-9_]*)["'`]/.exec(text.slice(i));
    if (literal) command = literal[1]!;
    i = skipBalanced(text, i);
    if (!literal) {
      calls.push({ at, command, keys: null });
      continue;
    }
    skipSpace();
    let keys: string[] | null = [];
    if (text[i] === ",") {
      i++;
      skipSpace();
      if (text[i] === "{") {
        const entries = objectEntries(text.slice(i, skipBalanced(text, i)));
        const named = entries.map((e) => /^["']?([A-Za-z_$][\w$]*)["']?\s*(?::|$)/.exec(e)?.[1]);
        keys = named.every((k) => k !== undefined) ? (named as string[]) : null;
      } else if (text[i] !== ")") keys = null;
    }
    calls.push({ at, command, keys });
  }
  return calls;
}

function pipelineCalls(): PipelineCall[] {
  const files = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
      if (["node_modules", "testing", "bench"].includes(e.name)) return [];
      const path = join(dir, e.name);
      if (e.isDirectory()) return files(path);
      return /\.ts$/.test(e.name) && !/\.test\.ts$/.test(e.name) ? [path] : [];
    });
  return files(PIPELINE).flatMap((file) => pipelineCallsIn(readFileSync(file, "utf8"), relative(PIPELINE, file)));
}

// Call sites whose argument object is built elsewhere, with the call that sends it for real.
const PIPELINE_CALLS_RUN: Record<string, (invoke: PipelineInvoke) => Promise<unknown>> = {
  "usage/ledger.ts: update_transcript_usage_ledger": async () => {
    const row = { id: "k", idempotencyKey: "k", kind: "ASR", provider: "replicate", createdAt: "2024-05-01T10:00:00Z", costUsd: 0.01, inputTokens: 3.4 };
    await updateTranscriptUsageLedger("t1", [row, { ...row, id: "l", idempotencyKey: "l", kind: "LLM_COMPLETION" }]);
  },
};

describe("every command the pipeline sends", () => {
  afterEach(() => setPipelineInvoke(null));

  it("names a command the page may call, with declared keys and every required one", () => {
    const calls = pipelineCalls();
    // The reader found the calls at all (the trace sink, a step, the ledger's read).
    expect(calls.map((c) => `${c.at}: ${c.command}`)).toEqual(
      expect.arrayContaining(["usage/trace.ts: append_usage_trace_log", "steps/whisperx.ts: create_replicate_prediction", "usage/ledger.ts: get_transcript"]),
    );
    const problems = calls.flatMap((c) => {
      if (c.command === null) return [`${c.at}: a command whose name is not written out`];
      if (c.keys === null) return `${c.at}: ${c.command}` in PIPELINE_CALLS_RUN ? [] : [`${c.at}: ${c.command} with arguments not written out`];
      return keyProblems(c.command, c.keys).map((p) => `${c.at}: ${p}`);
    });
    expect(problems).toEqual([]);
  });

  it.each(Object.entries(PIPELINE_CALLS_RUN))("%s, built elsewhere, sends declared keys of declared kinds", async (site, run) => {
    const sent: Array<[string, Record<string, unknown> | undefined]> = [];
    const invoke: PipelineInvoke = async (command, args) => {
      sent.push([command, args]);
      return command === "get_transcript" ? { id: "t1", usageEvents: "[]" } : null;
    };
    setPipelineInvoke(invoke);
    await run(invoke);
    const command = site.split(": ")[1]!;
    expect(sent.map(([c]) => c)).toContain(command);
    expect(sent.flatMap(([c, args]) => contractProblems(c, args))).toEqual([]);
  });

  it.each([
    ["a call with written keys", `await pipelineInvoke<{ a?: unknown }>("get_transcript", { id, extra: f({ b: 1 }, [2, 3]), "quoted": "x, y" })`,
      [{ command: "get_transcript", keys: ["id", "extra", "quoted"] }]],
    ["a call without arguments and a handed-in bridge", `pipelineInvoke("get_user_settings"); invoke('delete_file', { path: p })`,
      [{ command: "get_user_settings", keys: [] }, { command: "delete_file", keys: ["path"] }]],
    ["a name not written out", `pipelineInvoke(name, { id })`, [{ command: null, keys: null }]],
    ["keys not written out", `invoke("x_y", { ...args }); invoke("x_y", args)`, [{ command: "x_y", keys: null }, { command: "x_y", keys: null }]],
    ["the road's own definition and a method", `export function pipelineInvoke<T>(command: string) {} be.fake.invoke("x_y", {})`, []],
  ])("the reader reads %s", (_label, text, calls) => {
    expect(pipelineCallsIn(text, "f.ts")).toEqual(calls.map((c) => ({ at: "f.ts", ...c })));
  });
});

// The Transcript record, key by key in the native order; the mapped type makes tsc refuse a key
// the type lacks or a value type that does not fit, and the test compares with the table.
type FieldType<T> = [T] extends [string] ? "Text" : [T] extends [string | null] ? "OptText" : [T] extends [number | null] ? "OptF64" | "OptI32" : never;
const TRANSCRIPT_FIELDS: { [K in keyof Transcript]-?: FieldType<Transcript[K]> } = {
  id: "Text",
  filename: "Text",
  status: "Text",
  createdAt: "Text",
  completedAt: "OptText",
  errorMessage: "OptText",
  replicateId: "OptText",
  duration: "OptF64",
  fullText: "OptText",
  rawJson: "OptText",
  renderedText: "OptText",
  formattedText: "OptText",
  llmText: "OptText",
  llmScrubbed: "OptText",
  fileUrl: "OptText",
  sourceFilePath: "OptText",
  convStartedAt: "OptText",
  llmStartedAt: "OptText",
  caseMetadata: "OptText",
  wordCountInitial: "OptI32",
  wordCountFinal: "OptI32",
  matchPercent: "OptText",
  compareText: "OptText",
  stepResults: "OptText",
  audioAnalysis: "OptText",
  channelFiles: "OptText",
  channelConfig: "OptText",
  activityAnalysis: "OptText",
  paragraphsJson: "OptText",
  caseTitle: "OptText",
  scheduledStartAt: "OptText",
  reviewerStatus: "OptText",
  progressPercent: "OptF64",
  notesJson: "OptText",
  selectionHistoryJson: "OptText",
  checkpointsJson: "OptText",
  channelPeaksJson: "OptText",
  chunkProgress: "OptText",
  channelVolumeData: "OptText",
  overtalkRegions: "OptText",
  usageEvents: "OptText",
  totalAiCostUsd: "OptF64",
  totalInputTokens: "OptI32",
  totalOutputTokens: "OptI32",
  lastAiUsageAt: "OptText",
  timingEventsJson: "OptText",
  totalAsrCostUsd: "OptF64",
  totalLlmCostUsd: "OptF64",
  costByStageJson: "OptText",
};
// An index signature would let any key through the mapped type above.
const NO_INDEX_SIGNATURE: string extends keyof Transcript ? false : true = true;

describe("the Transcript record", () => {
  it("lists the native record's fields, in its order, with matching types and no index signature", () => {
    expect(NO_INDEX_SIGNATURE).toBe(true);
    const ours = Object.entries(TRANSCRIPT_FIELDS).map(([key, type]) => ({ key, type }));
    expect(ours).toEqual(COMMAND_TABLE.records.Transcript);
    expect(ours).toHaveLength(49);
  });
});
