// Pure helpers of the in-memory console log.

export type LogLevel = "log" | "info" | "warn" | "error" | "debug";

export interface LogEntry {
  level: LogLevel;
  message: string;
  timestamp: Date;
}

export const LOG_CAPACITY = 500;
export const DEBUG_LOG_EXPORT_LINES = 500;

/** Label of the native side in the view and the copy; "FE" is the page's own. */
export const NATIVE_SIDE_LABEL = "BE";
const NATIVE_MARKERS = ["[qeb:usage] update_transcript_usage_ledger", "[qeb:audio]", "[qeb:be]"];

export function logSide(message: string): string {
  return NATIVE_MARKERS.some((m) => message.includes(m)) ? NATIVE_SIDE_LABEL : "FE";
}

/** One console argument as the web view's default text conversion writes it. */
function argText(arg: unknown): string {
  try {
    return String(arg);
  } catch {
    return Object.prototype.toString.call(arg);
  }
}

/** The longest line kept whole: the capture holds 500 lines, and one line can be a whole word
 *  list or a response body (megabytes), which the real console still receives in full. */
export const LOG_LINE_MAX_CHARS = 8000;

export function formatConsoleArgs(args: readonly unknown[]): string {
  return keptLogText(args.map(argText).join(" "));
}

/** The text as kept: a longer one is cut, saying how much was left out. */
export function keptLogText(text: string): string {
  if (text.length <= LOG_LINE_MAX_CHARS) return text;
  const kept = `${text.slice(0, LOG_LINE_MAX_CHARS)} … (${text.length - LOG_LINE_MAX_CHARS} more characters)`;
  // A slice can be kept as a view on the whole text; reading the joined text copies it out, so
  // the long one is let go.
  kept.charCodeAt(kept.length - 1);
  return kept;
}

const ANSI_SEQUENCE = /[\u001b\u009b][[()#;?]*(?:[0-9]{1,4}(?:;[0-9]{0,4})*)?[0-9A-ORZcf-nqry=><]/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI_SEQUENCE, "");
}

const NATIVE_LEVELS: Record<number, LogLevel> = { 1: "log", 2: "debug", 3: "info", 4: "warn", 5: "error" };

/** The console method a native log record of this level goes to. */
export function nativeLogMethod(level: unknown): LogLevel {
  const method = typeof level === "number" ? NATIVE_LEVELS[level] : undefined;
  if (!method) throw new Error(`unknown log level ${String(level)}`);
  return method;
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

export function clockText(d: Date): string {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}

/** The last n entries, oldest first, one "[HH:MM:SS.mmm] [side] [level] message" line each. */
export function exportLogLines(entries: readonly LogEntry[], n: number): string {
  const count = Math.max(0, Math.floor(n));
  const tail = count === 0 ? [] : entries.slice(-count);
  return tail.map((e) => `[${clockText(e.timestamp)}] [${logSide(e.message)}] [${e.level}] ${e.message}`).join("\n");
}

export const LEVEL_COLOURS: Record<LogLevel, string> = {
  log: "text-green-300",
  info: "text-sky-300",
  warn: "text-amber-300",
  error: "text-red-300",
  debug: "text-slate-400",
};

export function levelColour(level: string): string {
  return LEVEL_COLOURS[level as LogLevel] ?? LEVEL_COLOURS.log;
}
