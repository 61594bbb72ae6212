// Console capture shared by every test file (installed by setup.ts). The
// pipeline prints a lot; tests read what it printed from here instead of
// spying, and the suite-wide token check scans all of it.

export type ConsoleChannel = "log" | "info" | "warn" | "error" | "debug";

export interface ConsoleCall {
  channel: ConsoleChannel;
  args: unknown[];
}

const KEY = Symbol.for("qeb.pipeline.test.console");

interface CaptureState {
  all: ConsoleCall[];
  sinceMark: number;
  installed: boolean;
}

function state(): CaptureState {
  const holder = globalThis as unknown as Record<symbol, CaptureState | undefined>;
  return (holder[KEY] ??= { all: [], sinceMark: 0, installed: false });
}

export function installConsoleCapture(): void {
  const s = state();
  if (s.installed) return;
  s.installed = true;
  const passThrough = process.env.QEB_TEST_CONSOLE === "1";
  for (const channel of ["log", "info", "warn", "error", "debug"] as const) {
    const original = console[channel].bind(console);
    console[channel] = (...args: unknown[]) => {
      s.all.push({ channel, args });
      if (passThrough) original(...args);
    };
  }
}

/** Console calls since the last markConsole() (or since the file started). */
export function consoleCalls(channel?: ConsoleChannel): ConsoleCall[] {
  const s = state();
  const calls = s.all.slice(s.sinceMark);
  return channel ? calls.filter((c) => c.channel === channel) : calls;
}

/** The first argument of every call since the mark, as text. */
export function consoleLines(channel?: ConsoleChannel): string[] {
  return consoleCalls(channel).map((c) => String(c.args[0]));
}

export function markConsole(): void {
  const s = state();
  s.sinceMark = s.all.length;
}

/** Every call of the file so far, whatever the mark. */
export function allConsoleCalls(): ConsoleCall[] {
  return state().all;
}

/** Serialises console arguments for text searches (errors, cycles and functions included). */
export function consoleText(calls: readonly ConsoleCall[]): string {
  const seen = new WeakSet<object>();
  const part = (v: unknown): string => {
    if (typeof v === "string") return v;
    if (v instanceof Error) return `${v.message}\n${v.stack ?? ""}`;
    try {
      return JSON.stringify(v, (_k, val: unknown) => {
        if (typeof val === "object" && val !== null) {
          if (seen.has(val)) return "[cycle]";
          seen.add(val);
        }
        return typeof val === "function" || typeof val === "bigint" ? String(val) : val;
      }) ?? String(v);
    } catch {
      return String(v);
    }
  };
  return calls.map((c) => c.args.map(part).join(" ")).join("\n");
}
