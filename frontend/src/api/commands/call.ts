import type { Invoke } from "@/platform/types";

/** One command call with its reply typed by the wrapper. */
export type Call = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export function makeCall(invoke: Invoke): Call {
  return <T,>(command: string, args?: Record<string, unknown>) =>
    (args === undefined ? invoke(command) : invoke(command, args)) as Promise<T>;
}
