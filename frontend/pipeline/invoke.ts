// The one road from the pipeline to native commands. The app wires the real
// bridge in with setPipelineInvoke; tests install a fake.

import { pipelineState } from "./state.ts";

export type PipelineInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export function setPipelineInvoke(fn: PipelineInvoke | null): void {
  pipelineState().invoke = fn;
}

export function getPipelineInvoke(): PipelineInvoke | null {
  return pipelineState().invoke;
}

// The bridge lives on the global object, which during a reload already answers with the new
// page's state while the old page's code still runs: a leaving page sends nothing more.
let pageLeaving = false;
const pageEvents = (globalThis as { addEventListener?: (t: string, f: (e: { persisted?: boolean }) => void) => void }).addEventListener;
if (typeof pageEvents === "function") {
  pageEvents.call(globalThis, "pagehide", (e) => {
    if (!e.persisted) pageLeaving = true;
  });
  pageEvents.call(globalThis, "pageshow", () => {
    pageLeaving = false;
  });
}

/**
 * Calls a native command. A failing command rejects with whatever the bridge
 * rejected with (the shell's bridge rejects with a plain string); use
 * errorMessage() to read it.
 */
export function pipelineInvoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  if (pageLeaving) {
    return Promise.reject(new Error(`The page is being reloaded or closed (command ${command} was not sent)`));
  }
  const fn = pipelineState().invoke;
  if (!fn) {
    return Promise.reject(new Error(`Native command bridge is not connected (command ${command})`));
  }
  try {
    return fn(command, args) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** The text of a failure, whether it is an Error, a bridge string or anything else. */
export function errorMessage(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  try {
    return String(err);
  } catch {
    return "unknown error";
  }
}
