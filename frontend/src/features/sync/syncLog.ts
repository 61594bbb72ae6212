// The "[qeb:sync]" console lines: one message, then " | " and each extra value in a bounded,
// readable form. Sync replies can be large, so no value is written out beyond 16000 characters.

import { errorText } from "@qeb/pipeline/errors";

export const SYNC_LOG_VALUE_LIMIT = 16000;
const STACK_LINES = 8;

/** An error of one sync step ("manifest", "push /api/v1/sync/batch"), naming the step first. */
export class SyncStepError extends Error {
  readonly step: string;
  readonly original: unknown;
  constructor(step: string, original: unknown) {
    super(`${step} — ${errorText(original)}`);
    this.name = "SyncStepError";
    this.step = step;
    this.original = original;
  }
}

function firstStackLines(err: Error): string | undefined {
  return err.stack ? err.stack.split("\n").slice(0, STACK_LINES).join("\n") : undefined;
}

function jsonText(value: unknown): string | undefined {
  try {
    return JSON.stringify(value);
  } catch {
    return undefined;
  }
}

export function formatSyncLogValue(value: unknown): string {
  if (value instanceof Error) {
    const stack = firstStackLines(value);
    return `${value.name}: ${value.message}${stack ? `\n${stack}` : ""}`;
  }
  if (value === undefined) return "undefined";
  if (value === null) return "null";
  if (typeof value === "string" || typeof value === "number" || typeof value === "boolean") return String(value);
  const text = jsonText(value);
  if (text === undefined) return "[value not JSON-serializable]";
  if (text.length <= SYNC_LOG_VALUE_LIMIT) return text;
  return `${text.slice(0, SYNC_LOG_VALUE_LIMIT)}… (truncated from ${text.length} chars)`;
}

export type SyncErrorDescription =
  | { kind: "SyncStepError"; step: string; message: string; inner: SyncErrorDescription }
  | { kind: "Error"; name: string; message: string; stack?: string }
  | { kind: "string"; message: string }
  | { kind: "object"; message?: string; keys: string[]; raw: string }
  | { kind: "other"; value: string };

export function describeSyncError(err: unknown): SyncErrorDescription {
  if (err instanceof SyncStepError) {
    return { kind: "SyncStepError", step: err.step, message: err.message, inner: describeSyncError(err.original) };
  }
  if (err instanceof Error) return { kind: "Error", name: err.name, message: err.message, stack: firstStackLines(err) };
  if (typeof err === "string") return { kind: "string", message: err };
  if (typeof err === "object" && err !== null) {
    const o = err as Record<string, unknown>;
    const message = [o.message, o.error, o.msg].find((m): m is string => typeof m === "string");
    return { kind: "object", message, keys: Object.keys(o), raw: jsonText(o) ?? "[object not JSON-serializable]" };
  }
  return { kind: "other", value: String(err) };
}

export interface SyncLogger {
  log(message: string, ...values: unknown[]): void;
  warn(message: string, ...values: unknown[]): void;
}

function line(message: string, values: unknown[]): string {
  return [`[qeb:sync] ${message}`, ...values.map(formatSyncLogValue)].join(" | ");
}

export function consoleSyncLogger(target: Pick<Console, "log" | "warn"> = console): SyncLogger {
  return {
    log: (message, ...values) => target.log(line(message, values)),
    warn: (message, ...values) => target.warn(line(message, values)),
  };
}
