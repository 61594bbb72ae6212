// Transcript rows behind a fake bridge, with the bridge's argument checks (read
// from the native command table) and a macrotask of latency per command so that overlapping
// read-merge-write sequences really interleave.

import { checkCommandArgs } from "./commandArgs.ts";
import type { FakeInvoke } from "./fakeInvoke.ts";

export type FakeTranscriptRow = Record<string, unknown> & { id: string };

export interface FakeTranscriptStore {
  rows: Map<string, FakeTranscriptRow>;
  /** Adds or replaces a row. */
  put(row: FakeTranscriptRow): void;
  /** The stored usage rows of a transcript, parsed. */
  usageEvents(id: string): unknown[];
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function installFakeTranscriptStore(fake: FakeInvoke): FakeTranscriptStore {
  const rows = new Map<string, FakeTranscriptRow>();
  fake.on("get_transcript", async (args) => {
    checkCommandArgs("get_transcript", args);
    await nextTurn();
    const row = rows.get(args.id as string);
    return row ? structuredClone(row) : null;
  });
  fake.on("update_transcript_usage_ledger", async (args) => {
    checkCommandArgs("update_transcript_usage_ledger", args);
    await nextTurn();
    const row = rows.get(args.id as string);
    if (!row) return null; // an update of an unknown id is no error
    for (const key of [
      "usageEvents",
      "totalAiCostUsd",
      "totalInputTokens",
      "totalOutputTokens",
      "lastAiUsageAt",
      "totalAsrCostUsd",
      "totalLlmCostUsd",
      "costByStageJson",
    ]) {
      row[key] = args[key] ?? null;
    }
    return null;
  });
  return {
    rows,
    put(row) {
      rows.set(row.id, row);
    },
    usageEvents(id) {
      const text = rows.get(id)?.usageEvents;
      return typeof text === "string" ? (JSON.parse(text) as unknown[]) : [];
    },
  };
}
