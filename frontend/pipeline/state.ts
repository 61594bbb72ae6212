// Process-wide state of the pipeline package. The page may load the package
// twice (the main bundle and the lazily loaded re-export module); both copies
// must share one command bridge, one trace sink and one ledger queue, so the
// state lives under a well-known global symbol instead of in module scope.
// This module imports nothing: the modules that use the state import it.

/** Calls one native command; rejects with the command's error text. */
export type PipelineInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface UsageTraceIds {
  transcriptId?: string | null;
  stepId?: string | null;
  predictionId?: string | null;
}

export type UsageTraceSink = (line: string, ids: UsageTraceIds) => void | Promise<void>;

export interface PipelineGlobalState {
  invoke: PipelineInvoke | null;
  traceSink: UsageTraceSink | null;
  desktopTraceSinkInstalled: boolean;
  // Tail of the pending ledger work per transcript id.
  ledgerTails: Map<string, Promise<void>>;
}

const STATE_KEY = Symbol.for("qeb.pipeline.state");

export function pipelineState(): PipelineGlobalState {
  const holder = globalThis as unknown as Record<symbol, PipelineGlobalState | undefined>;
  let state = holder[STATE_KEY];
  if (!state) {
    state = {
      invoke: null,
      traceSink: null,
      desktopTraceSinkInstalled: false,
      ledgerTails: new Map(),
    };
    holder[STATE_KEY] = state;
  }
  return state;
}
