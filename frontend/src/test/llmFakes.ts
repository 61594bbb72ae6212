import { createFakeNative } from "@/test/fakeNative";
import type { RunReplicateLlmResult, Transcript } from "@/api/records";
import commandTable from "@/api/commandTable.generated.json";

const TRANSCRIPT_FIELDS: string[] = (commandTable as unknown as { records: { Transcript: { key: string }[] } }).records.Transcript.map(
  (f) => f.key,
);

/** A reply of the language-model command as the back end sends it. */
export function llmReply(text: string, predictionId = "p1", extra: Partial<RunReplicateLlmResult> = {}): RunReplicateLlmResult {
  return {
    text,
    predictionId,
    model: "meta/llama",
    metrics: { predict_time: 1 },
    usage: { total_cost: 0.0021 },
    predictionStatus: "succeeded",
    predictionCreatedAt: "2024-05-01T10:00:00Z",
    predictionStartedAt: "2024-05-01T10:00:01Z",
    predictionCompletedAt: "2024-05-01T10:00:02Z",
    predictionError: null,
    requestId: "req-1",
    ...extra,
  };
}

type Row = Record<string, unknown> & { id: string };

export interface LlmBackendOptions {
  /** The model's answer to one call (a rejection is the native failure text). */
  answer?: (systemPrompt: string, userText: string) => string | Promise<string>;
  rows?: Row[];
}

/** A fake shell with stored transcripts (case metadata, review fields, usage ledger) and a
 *  scripted language model. Every store command takes a macrotask, like a real round trip. */
export function createLlmBackend(options: LlmBackendOptions = {}) {
  const rows = new Map<string, Row>((options.rows ?? []).map((r) => [r.id, { ...r }]));
  const turn = () => new Promise<void>((r) => setTimeout(r, 0));
  let predictions = 0;
  const answer = options.answer ?? (() => "answer");
  const fake = createFakeNative({
    get_transcript: async (args) => {
      await turn();
      const row = rows.get(String(args?.id));
      return row ? structuredClone(row) : null;
    },
    update_transcript_case_metadata: async (args) => {
      await turn();
      const row = rows.get(String(args?.id));
      if (row) row.caseMetadata = args?.caseMetadata;
    },
    update_transcript_review_metadata: async (args) => {
      await turn();
      const row = rows.get(String(args?.id));
      if (row && args && "caseTitle" in args) row.caseTitle = args.caseTitle;
    },
    update_transcript_usage_ledger: async (args) => {
      await turn();
      const row = rows.get(String(args?.id));
      if (row) row.usageEvents = args?.usageEvents;
    },
    run_replicate_llm: async (args) => {
      const id = `pred${++predictions}`;
      const text = await answer(String(args?.systemPrompt), String(args?.userText));
      return llmReply(text, id);
    },
  });
  return {
    ...fake,
    rows,
    row: (id: string) => rows.get(id),
    metadata: (id: string) => JSON.parse(String(rows.get(id)?.caseMetadata ?? "{}")) as Record<string, unknown>,
    usageRows: (id: string) => JSON.parse(String(rows.get(id)?.usageEvents ?? "[]")) as Array<Record<string, unknown>>,
  };
}

/** A stored transcript with every column empty except the given ones. */
export function transcriptRecord(fields: Partial<Transcript> & { id: string }): Transcript {
  const empty = Object.fromEntries(TRANSCRIPT_FIELDS.map((k) => [k, null])) as unknown as Transcript;
  return { ...empty, filename: "hearing.mp3", status: "COMPLETED", createdAt: "2024-05-01T10:00:00Z", ...fields };
}
