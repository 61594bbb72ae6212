// The pipeline debug log of the list: one line per visible change of a running transcript,
// kept per transcript while it runs and dropped when it ends.
import {
  describePipelineProgress,
  isTerminalStatus,
  pipelineFingerprint,
} from "@/domain/pipelineProgress/pipelineProgress";
import type { ListRow } from "./listModel";

export const DEBUG_LOG_LINES = 18;

export interface DebugState {
  log: Readonly<Record<string, readonly string[]>>;
  fingerprint: Readonly<Record<string, string>>;
  jobPercent: Readonly<Record<string, number>>;
}

export const localClock = (now: Date = new Date()): string =>
  now.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });

function logLine(row: ListRow, jobPercent: number | undefined, clock: string): string {
  const status = typeof row.status === "string" ? row.status : "";
  let body: string;
  try {
    const p = describePipelineProgress(row, jobPercent);
    body = [`[${p.phaseLetter} · ${p.phaseTitle}]`, p.headline, p.encodeLine, p.chunkLine, p.trmLine]
      .filter((part): part is string => typeof part === "string" && part !== "")
      .join(" · ");
  } catch {
    body = status;
  }
  return `[${clock}] ${row.filename}: ${body}`;
}

/** The state after the list, the job percentages or the setting changed. Returns `state` itself
 *  when nothing changed, so callers can skip a render. */
export function nextDebugState(state: DebugState, rows: readonly ListRow[], enabled: boolean, clock: string): DebugState {
  if (!enabled) {
    const empty = Object.keys(state.log).length === 0 && Object.keys(state.fingerprint).length === 0;
    return empty ? state : { log: {}, fingerprint: {}, jobPercent: state.jobPercent };
  }
  let log = state.log;
  let fingerprint = state.fingerprint;
  let jobPercent = state.jobPercent;
  const without = <T,>(map: Readonly<Record<string, T>>, id: string) => {
    if (!(id in map)) return map;
    const { [id]: _gone, ...rest } = map;
    return rest;
  };
  for (const row of rows) {
    const id = row.id;
    if (isTerminalStatus(row.status)) {
      log = without(log, id);
      fingerprint = without(fingerprint, id);
      jobPercent = without(jobPercent, id);
      continue;
    }
    const fp = pipelineFingerprint(row, jobPercent[id]);
    if (fingerprint[id] === fp) continue;
    fingerprint = { ...fingerprint, [id]: fp };
    const line = logLine(row, jobPercent[id], clock);
    const lines = log[id] ?? [];
    if (lines[lines.length - 1] !== line) log = { ...log, [id]: [...lines, line].slice(-DEBUG_LOG_LINES) };
  }
  if (log === state.log && fingerprint === state.fingerprint && jobPercent === state.jobPercent) return state;
  return { log, fingerprint, jobPercent };
}
