// @vitest-environment node
// The page's side of the contract with the native command table (commandTable.generated.json,
// which a native test keeps current): every wrapper sends a command the table has, with declared
// keys of the declared kinds, and no page code outside the wrappers spells a command name.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it, vi } from "vitest";
import type { Invoke, Listen } from "@/platform/types";
import { COMMAND_TABLE, findCommand, type ArgKind, type CommandArg } from "./commandTable";
import { createDesktopApi, type DesktopApi } from "./desktopApi";
import type { Transcript } from "./records";
import { CASES, ledger } from "@/test/wrapperCases";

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

/** What is wrong with one call against the table ([] when nothing). */
function contractProblems(command: string, args: Record<string, unknown> | undefined): string[] {
  const entry = findCommand(command);
  if (!entry) return [`${command}: not in the native command table`];
  const problems: string[] = [];
  if (!entry.pageInvoked) problems.push(`${command}: the native side marks it as not called by the page`);
  const declared = new Map<string, CommandArg>(entry.args.map((a) => [a.key, a]));
  for (const key of Object.keys(args ?? {})) {
    if (!declared.has(key)) problems.push(`${command}: sends undeclared key ${key}`);
  }
  for (const a of entry.args) {
    const v = args?.[a.key];
    if (v === undefined || v === null) {
      if (a.presence === "required") problems.push(`${command}: required key ${a.key} is ${v === null ? "null" : "missing"}`);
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
