import { errorText } from "@qeb/pipeline/errors";
import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useOptionalNative } from "@/api/NativeContext";
import {
  LOG_CAPACITY,
  exportLogLines,
  formatConsoleArgs,
  nativeLogMethod,
  stripAnsi,
  type LogEntry,
  type LogLevel,
} from "./logFormat";

export interface LogsApi {
  /** Oldest first, at most 500. */
  logs: LogEntry[];
  add: (entry: LogEntry) => void;
  exportLastNLogs: (n: number) => string;
  clearLogs: () => void;
}

const LogContext = createContext<LogsApi | null>(null);

const LEVELS: LogLevel[] = ["log", "info", "warn", "error", "debug"];

/** Captures the page's console lines into the last 500 entries, still forwarding every line to
 *  the real console. Appends are queued and flushed outside rendering, so a warning the UI library
 *  writes while rendering never triggers an update during that render (nor a loop of them). */
export function LogProvider({ children }: { children: ReactNode }) {
  const [logs, setLogs] = useState<LogEntry[]>([]);
  const pending = useRef<LogEntry[]>([]);
  const flushQueued = useRef(false);
  const native = useOptionalNative();

  const add = useCallback((entry: LogEntry) => {
    pending.current.push(entry);
    if (flushQueued.current) return;
    flushQueued.current = true;
    queueMicrotask(() => {
      flushQueued.current = false;
      const batch = pending.current;
      pending.current = [];
      if (batch.length === 0) return;
      setLogs((prev) => {
        const next = prev.concat(batch);
        return next.length > LOG_CAPACITY ? next.slice(next.length - LOG_CAPACITY) : next;
      });
    });
  }, []);

  useLayoutEffect(() => {
    const saved = {} as Record<LogLevel, (...args: unknown[]) => void>;
    let capturing = false;
    for (const level of LEVELS) {
      const original = console[level];
      saved[level] = original;
      console[level] = (...args: unknown[]) => {
        if (!capturing) {
          capturing = true;
          try {
            add({ level, message: formatConsoleArgs(args), timestamp: new Date() });
          } finally {
            capturing = false;
          }
        }
        original.apply(console, args);
      };
    }
    return () => {
      for (const level of LEVELS) console[level] = saved[level];
    };
  }, [add]);

  // The native log stream, only inside the desktop shell; a failure to subscribe is ignored.
  useLayoutEffect(() => {
    if (!native?.available) return;
    let unlisten: (() => void) | null = null;
    let gone = false;
    native
      .listen<{ level?: unknown; message?: unknown }>("log://log", (e) => {
        const record = e.payload ?? {};
        const message = stripAnsi(String(record.message ?? ""));
        try {
          console[nativeLogMethod(record.level)](message);
        } catch (err) {
          console.error(errorText(err));
        }
      })
      .then(
        (stop) => {
          if (gone) stop();
          else unlisten = stop;
        },
        () => {},
      );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [native]);

  const clearLogs = useCallback(() => {
    pending.current = [];
    setLogs([]);
  }, []);

  const value = useMemo<LogsApi>(
    () => ({ logs, add, clearLogs, exportLastNLogs: (n: number) => exportLogLines(logs, n) }),
    [logs, add, clearLogs],
  );
  return <LogContext.Provider value={value}>{children}</LogContext.Provider>;
}

export function useLogs(): LogsApi {
  const logs = useContext(LogContext);
  if (!logs) throw new Error("useLogs must be inside LogProvider");
  return logs;
}
