// The one road from the pipeline to native commands. The app wires the real
// bridge in with setPipelineInvoke; tests install a fake.

import { PAGE_LEAVING, pageIsLeaving } from "./pageLeaving.ts";
import { pipelineState, type PipelineInvoke } from "./state.ts";

export type { PipelineInvoke } from "./state.ts";

export function setPipelineInvoke(fn: PipelineInvoke | null): void {
  pipelineState().invoke = fn;
}

export function getPipelineInvoke(): PipelineInvoke | null {
  return pipelineState().invoke;
}

/**
 * Calls a native command. A failing command rejects with whatever the bridge
 * rejected with (the shell's bridge rejects with a plain string); use
 * errorText() from errors.ts to read it.
 */
export function pipelineInvoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  // Checked here as well as in the bridge: during a reload the shared state
  // may already hold the new page's bridge, whose own check would let this
  // dying page's call through.
  if (pageIsLeaving()) return Promise.reject(PAGE_LEAVING);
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
