// Usage trace: one plain-text line per cost decision, printed on the console and
// handed to the installed sink (in the app: appended to the usage-trace files).

import { errorText } from "../errors.ts";
import { pipelineInvoke } from "../invoke.ts";
import { pipelineState, type UsageTraceIds, type UsageTraceSink } from "../state.ts";

export type { UsageTraceIds, UsageTraceSink } from "../state.ts";

export type UsageTracePhase =
  | "parse_cost"
  | "enrich_metadata"
  | "enrich_recipe"
  | "step_enrich"
  | "usage_dispatch"
  | "whisperx_step"
  | "whisperx_chunked"
  | "persist_recipe"
  | "ledger_sink"
  | "execute_recipe"
  | (string & {});

const DATA_LIMIT = 1200;

function dataText(data: unknown): string {
  if (data === undefined || data === null) return "";
  if (typeof data === "object" && Object.keys(data as object).length === 0) return "";
  let text: string | undefined;
  try {
    text = JSON.stringify(data);
  } catch {
    text = undefined;
  }
  if (text === undefined) text = String(data);
  if (text.length <= DATA_LIMIT) return text;
  let cut = DATA_LIMIT;
  // Never end on half a surrogate pair: the native side must receive valid UTF-16.
  const last = text.charCodeAt(cut - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut -= 1;
  return `${text.slice(0, cut)}… (${text.length} chars)`;
}

export function formatUsageTraceLine(
  phase: UsageTracePhase,
  message: string,
  data?: unknown,
  ids?: UsageTraceIds,
): string {
  let line = `[qeb:usage] ${phase}`;
  if (ids?.transcriptId) line += ` transcript=${ids.transcriptId}`;
  if (ids?.stepId) line += ` step=${ids.stepId}`;
  if (ids?.predictionId) line += ` prediction=${ids.predictionId}`;
  line += ` — ${message}`;
  const d = dataText(data);
  if (d) line += ` ${d}`;
  return line;
}

export function usageTraceLog(
  phase: UsageTracePhase,
  message: string,
  data?: unknown,
  ids?: UsageTraceIds,
): void {
  const line = formatUsageTraceLine(phase, message, data, ids);
  console.info(line);
  const sink = pipelineState().traceSink;
  if (!sink) return;
  // A trace never stops a step: sink failures, sync or async, are dropped.
  try {
    const pending = sink(line, { ...ids });
    if (pending && typeof (pending as Promise<void>).catch === "function") {
      (pending as Promise<void>).catch(() => {});
    }
  } catch {
    /* ignored */
  }
}

/** Installs the one trace sink, replacing any earlier one; null removes it. */
export function setUsageTraceSink(sink: UsageTraceSink | null): void {
  pipelineState().traceSink = sink;
}

/**
 * Installs the sink that appends every line through the native
 * append_usage_trace_log command. Runs when the package loads; later loads
 * (a second copy of the package) install nothing.
 */
export function desktopUsageTraceSink(): void {
  const state = pipelineState();
  if (state.desktopTraceSinkInstalled) return;
  state.desktopTraceSinkInstalled = true;
  setUsageTraceSink((line, ids) => {
    pipelineInvoke("append_usage_trace_log", { line, transcriptId: ids.transcriptId || null }).catch((err) => {
      console.warn("[qeb:usage] append_usage_trace_log failed", errorText(err));
    });
  });
}
