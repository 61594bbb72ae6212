import type { Invoke, InvokeOptions } from "@/platform/types";

/** One command call with its reply typed by the wrapper. */
export type Call = <T>(command: string, args?: Record<string, unknown>, options?: InvokeOptions) => Promise<T>;

export function makeCall(invoke: Invoke): Call {
  return <T,>(command: string, args?: Record<string, unknown>, options?: InvokeOptions) => {
    if (args === undefined) return invoke(command) as Promise<T>;
    return (options === undefined ? invoke(command, args) : invoke(command, args, options)) as Promise<T>;
  };
}
