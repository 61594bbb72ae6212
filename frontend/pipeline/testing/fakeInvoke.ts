// A scriptable stand-in for the native command bridge. Like the real bridge,
// it rejects with a plain string (the command's error text), never an Error.

import { errorText } from "../errors.ts";
import { setPipelineInvoke, type PipelineInvoke } from "../invoke.ts";
import { FAKE_HF_TOKEN, FAKE_REPLICATE_TOKEN } from "./secrets.ts";

export interface FakeInvokeCall {
  command: string;
  args: Record<string, unknown> | undefined;
}

export type FakeCommandHandler = (args: Record<string, unknown>, call: FakeInvokeCall) => unknown;

export interface FakeInvoke {
  invoke: PipelineInvoke;
  /** Every call in call order, including failed and unknown ones. */
  calls: FakeInvokeCall[];
  /** Registers (or replaces) the handler of one command. */
  on(command: string, handler: FakeCommandHandler): FakeInvoke;
  /** The handler of one command, to wrap it (for example to fail its first call). */
  handlerOf(command: string): FakeCommandHandler | undefined;
  /** The argument objects of one command's calls, in call order. */
  callsOf(command: string): Record<string, unknown>[];
}

/** Handlers every fake starts with: trace and timing writes succeed; settings carry the fake tokens. */
export function defaultFakeHandlers(): Record<string, FakeCommandHandler> {
  return {
    append_usage_trace_log: () => null,
    append_transcript_timing_event: () => null,
    get_user_settings: () => ({
      replicateToken: FAKE_REPLICATE_TOKEN,
      hfToken: FAKE_HF_TOKEN,
      enableChunking: true,
      segmentSeconds: null,
    }),
  };
}

export function createFakeInvoke(handlers: Record<string, FakeCommandHandler> = {}): FakeInvoke {
  const table = new Map<string, FakeCommandHandler>(Object.entries({ ...defaultFakeHandlers(), ...handlers }));
  const calls: FakeInvokeCall[] = [];
  const fake: FakeInvoke = {
    calls,
    invoke: async (command, args) => {
      const call = { command, args };
      calls.push(call);
      const handler = table.get(command);
      if (!handler) throw `Command ${command} not found`;
      try {
        return await handler(args ?? {}, call);
      } catch (err) {
        throw errorText(err);
      }
    },
    on(command, handler) {
      table.set(command, handler);
      return fake;
    },
    handlerOf(command) {
      return table.get(command);
    },
    callsOf(command) {
      return calls.filter((c) => c.command === command).map((c) => c.args ?? {});
    },
  };
  return fake;
}

/** Creates a fake and wires it in as the pipeline's bridge. */
export function installFakeInvoke(handlers: Record<string, FakeCommandHandler> = {}): FakeInvoke {
  const fake = createFakeInvoke(handlers);
  setPipelineInvoke(fake.invoke);
  return fake;
}
