// What the transcripts table shows, computed from the loaded rows: filtering and sorting, the
// counters, the cells, and what job-progress events add. Pure: rows and events in, values out.
import type { JobSnapshot, TranscriptSummary } from "@/api/records";
import { recordingPath } from "@/domain/audioFiles/fileInfo";

/** A listed transcript: the summary the list reads (a full record fits as well). */
export type ListRow = TranscriptSummary & {
  total_ai_cost_usd?: number | null;
  total_input_tokens?: number | null;
  total_output_tokens?: number | null;
};

export type SortKey = "date" | "name" | "status";
export type SortOrder = "asc" | "desc";

export const STATUS_FILTER_OPTIONS: ReadonlyArray<[value: string, label: string]> = [
  ["all", "All Status"],
  ["COMPLETED", "Completed"],
  ["CONVERTING_AUDIO", "Converting"],
  ["TRANSCRIBED", "Transcribing"],
  ["LLM_PROCESSING", "LLM Processing"],
  ["ERROR", "Error"],
];

export const SORT_OPTIONS: ReadonlyArray<[value: SortKey, label: string]> = [
  ["date", "Date"],
  ["name", "Name"],
  ["status", "Status"],
];

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const timeOf = (iso: unknown): number => {
  const t = Date.parse(text(iso));
  return Number.isNaN(t) ? 0 : t;
};

export function visibleRows(
  rows: readonly ListRow[],
  searchText: string,
  statusFilter: string,
  sortKey: SortKey,
  sortOrder: SortOrder,
): ListRow[] {
  const needle = searchText.toLowerCase();
  const shown = rows.filter(
    (r) => text(r.filename).toLowerCase().includes(needle) && (statusFilter === "all" || r.status === statusFilter),
  );
  const compare = (a: ListRow, b: ListRow): number => {
    if (sortKey === "name") return text(a.filename).localeCompare(text(b.filename));
    if (sortKey === "status") return text(a.status).localeCompare(text(b.status));
    return timeOf(a.createdAt) - timeOf(b.createdAt);
  };
  return shown.sort((a, b) => (sortOrder === "desc" ? -compare(a, b) : compare(a, b)));
}

export interface ListCounts {
  total: number;
  done: number;
  working: number;
  errors: number;
}

/** Over every loaded row, whatever the filters show; statuses compared exactly. */
export function countRows(rows: readonly ListRow[]): ListCounts {
  let done = 0;
  let errors = 0;
  for (const r of rows) {
    if (r.status === "COMPLETED") done++;
    else if (r.status === "ERROR") errors++;
  }
  return { total: rows.length, done, working: rows.length - done - errors, errors };
}

/** The audio file the "Source audio" badge describes: the file, else the stored mix, else the
 *  first channel; nothing when the channel record cannot be read. */
/** The path whose format badge the row shows: the recording itself (see `recordingPath`). */
export const sourceAudioPath = (row: ListRow): string | null => recordingPath(row);

/** Final word count, else the initial one, else "--" (zero counts as missing). */
export function wordsCell(row: ListRow): string {
  if (typeof row.wordCountFinal === "number" && row.wordCountFinal) return String(row.wordCountFinal);
  if (typeof row.wordCountInitial === "number" && row.wordCountInitial) return String(row.wordCountInitial);
  return "--";
}

const num = (v: unknown): number | undefined => (typeof v === "number" && !Number.isNaN(v) ? v : undefined);

export function aiUsageCell(row: ListRow): string {
  const cost = num(row.totalAiCostUsd) ?? num(row.total_ai_cost_usd);
  if (cost !== undefined && cost > 0) return `$${cost.toFixed(4)}`;
  const input = num(row.totalInputTokens) ?? num(row.total_input_tokens);
  const output = num(row.totalOutputTokens) ?? num(row.total_output_tokens);
  if (input !== undefined || output !== undefined) return `${input ?? 0}↓ ${output ?? 0}↑ tok`;
  return "—";
}

/** The row's best text for copying and Q&A: the first non-empty of the scrubbed, rendered and
 *  plain texts. */
export function bestText(t: { llmScrubbed?: string | null; renderedText?: string | null; fullText?: string | null } | null): string {
  for (const v of [t?.llmScrubbed, t?.renderedText, t?.fullText]) if (typeof v === "string" && v !== "") return v;
  return "";
}

/** Job percentages only grow between terminal states: out-of-order events never lower them. */
export function mergeJobPercent(
  current: Readonly<Record<string, number>>,
  job: Partial<JobSnapshot> | null | undefined,
): Readonly<Record<string, number>> {
  const id = job?.transcriptId;
  if (!id || typeof job.pct !== "number" || Number.isNaN(job.pct)) return current;
  const pct = Math.min(100, Math.max(0, Math.round(job.pct)));
  const next = Math.max(pct, current[id] ?? 0);
  return current[id] === next ? current : { ...current, [id]: next };
}

export interface JobTimingEvent {
  kind: "timing.job";
  value: {
    jobId: string;
    jobKind: string;
    queuedAt: number;
    startedAt: number;
    endedAt: number;
    durationMs: number;
    success: boolean;
  };
}

/** The "timing.job" event of a job that ended ("done", "failed" or "cancelled"), else null. */
export function jobTimingEvent(job: Partial<JobSnapshot> | null | undefined, now: number): JobTimingEvent | null {
  if (!job?.transcriptId) return null;
  const status = typeof job.status === "string" ? job.status.toLowerCase() : "";
  if (status !== "done" && status !== "failed" && status !== "cancelled") return null;
  const queuedAt = num(job.queuedAt) ?? now;
  const startedAt = num(job.startedAt) ?? queuedAt;
  const endedAt = num(job.endedAt) ?? now;
  return {
    kind: "timing.job",
    value: {
      jobId: typeof job.id === "string" && job.id ? job.id : "unknown",
      jobKind: typeof job.kind === "string" && job.kind ? job.kind : "unknown",
      queuedAt,
      startedAt,
      endedAt,
      durationMs: Math.max(0, endedAt - startedAt),
      success: status === "done",
    },
  };
}
