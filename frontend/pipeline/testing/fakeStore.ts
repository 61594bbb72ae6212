// Transcript rows behind a fake bridge, with the bridge's argument checks for
// the ledger write and a macrotask of latency per command so that overlapping
// read-merge-write sequences really interleave.

import type { FakeInvoke } from "./fakeInvoke.ts";

export type FakeTranscriptRow = Record<string, unknown> & { id: string };

export interface FakeTranscriptStore {
  rows: Map<string, FakeTranscriptRow>;
  /** Adds or replaces a row. */
  put(row: FakeTranscriptRow): void;
  /** The stored usage rows of a transcript, parsed. */
  usageEvents(id: string): unknown[];
}

const I32_MAX = 2147483647;

function describe(v: unknown): string {
  if (v === null) return "null";
  if (typeof v === "boolean") return `boolean \`${v}\``;
  if (typeof v === "number") return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (typeof v === "string") return `string ${JSON.stringify(v)}`;
  return Array.isArray(v) ? "sequence" : "map";
}

function check(command: string, args: Record<string, unknown>, key: string, kind: "text" | "i32" | "f64", optional: boolean): void {
  const v = args[key];
  if (v === undefined || v === null) {
    if (optional) return;
    throw `invalid args \`${key}\` for command \`${command}\`: command ${command} missing required key ${key}`;
  }
  const ok =
    kind === "text"
      ? typeof v === "string"
      : kind === "f64"
        ? typeof v === "number"
        : typeof v === "number" && Number.isInteger(v) && Math.abs(v) <= I32_MAX;
  if (!ok) {
    const expected = kind === "text" ? "a string" : kind === "f64" ? "f64" : "i32";
    throw `invalid args \`${key}\` for command \`${command}\`: invalid type: ${describe(v)}, expected ${expected}`;
  }
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function installFakeTranscriptStore(fake: FakeInvoke): FakeTranscriptStore {
  const rows = new Map<string, FakeTranscriptRow>();
  fake.on("get_transcript", async (args) => {
    check("get_transcript", args, "id", "text", false);
    await nextTurn();
    const row = rows.get(args.id as string);
    return row ? structuredClone(row) : null;
  });
  fake.on("update_transcript_usage_ledger", async (args) => {
    const c = (key: string, kind: "text" | "i32" | "f64", optional = true) =>
      check("update_transcript_usage_ledger", args, key, kind, optional);
    c("id", "text", false);
    c("usageEvents", "text", false);
    c("totalAiCostUsd", "f64");
    c("totalInputTokens", "i32");
    c("totalOutputTokens", "i32");
    c("lastAiUsageAt", "text");
    c("totalAsrCostUsd", "f64");
    c("totalLlmCostUsd", "f64");
    c("costByStageJson", "text");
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
