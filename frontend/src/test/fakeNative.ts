import type { NativeApi, NativeEvent } from "@/platform/types";

export interface RecordedCall {
  command: string;
  args: Record<string, unknown> | undefined;
}

type Handler = (args: Record<string, unknown> | undefined) => unknown;

/** A stand-in for the desktop shell: records every command, answers from `handlers` (a missing
 *  handler rejects like an unregistered command) and lets a test send events. */
export function createFakeNative(handlers: Record<string, Handler> = {}, options: { available?: boolean } = {}) {
  const calls: RecordedCall[] = [];
  const listeners = new Map<string, Set<(e: NativeEvent) => void>>();
  const native: NativeApi = {
    available: options.available ?? true,
    fileServerToken: "tok",
    fileServerOrigin: "http://127.0.0.1:17620",
    invoke: async (command, args) => {
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args);
    },
    listen: async (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler as (e: NativeEvent) => void);
      listeners.set(event, set);
      return () => {
        set.delete(handler as (e: NativeEvent) => void);
      };
    },
  };
  return {
    native,
    calls,
    callsOf: (command: string) => calls.filter((c) => c.command === command),
    emit(event: string, payload: unknown) {
      for (const l of listeners.get(event) ?? []) l({ event, payload });
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
}
