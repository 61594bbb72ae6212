// The native side's argument checks, read from the command table it emits
// (frontend/src/api/commandTable.generated.json, kept current by a native
// test), with the native error texts: a fake bridge refuses what the real
// one refuses.

import table from "../../src/api/commandTable.generated.json";

type Kind = "text" | "i64" | "i32" | "u32" | "number" | "textList" | "numberList" | "record" | "recordList";

interface DeclaredArg {
  key: string;
  kind: Kind;
  presence: "required" | "optional" | "tristate";
  record?: string;
}

interface Table {
  commands: Array<{ name: string; args: DeclaredArg[] }>;
}

const argsByCommand = new Map((table as Table).commands.map((c) => [c.name, c.args]));

function declaredArgs(command: string): DeclaredArg[] {
  const args = argsByCommand.get(command);
  if (!args) throw new Error(`fake bridge: ${command} is not a native command`);
  return args;
}

const RANGES: Partial<Record<Kind, [number, number, string]>> = {
  i64: [-(2 ** 63), 2 ** 63 - 1, "a 64-bit integer"],
  i32: [-(2 ** 31), 2 ** 31 - 1, "a 32-bit integer"],
  u32: [0, 2 ** 32 - 1, "an unsigned 32-bit integer"],
};

function describeValue(v: unknown): string {
  if (v === null) return "null";
  if (typeof v === "boolean") return `boolean \`${v}\``;
  if (typeof v === "number") return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (typeof v === "string") return `string ${JSON.stringify(v)}`;
  return Array.isArray(v) ? "sequence" : "map";
}

// The reader's complaint about one present value, or null when it is fine.
function complaint(kind: Kind, v: unknown, record?: string): string | null {
  const type = (expected: string) => `invalid type: ${describeValue(v)}, expected ${expected}`;
  const range = RANGES[kind];
  if (range) {
    const [min, max, expected] = range;
    if (typeof v !== "number" || !Number.isInteger(v)) return type(expected);
    return v < min || v > max ? `invalid value: ${describeValue(v)}, expected ${expected}` : null;
  }
  switch (kind) {
    case "text":
      return typeof v === "string" ? null : type("a string");
    case "number":
      return typeof v === "number" ? null : type("a number");
    case "textList":
    case "numberList": {
      if (!Array.isArray(v)) return type("a sequence");
      const want = kind === "textList" ? "string" : "number";
      const bad = v.find((e) => typeof e !== want);
      return bad === undefined ? null : complaint(kind === "textList" ? "text" : "number", bad);
    }
    case "record":
      return typeof v === "object" && v !== null ? null : type(`struct ${record}`);
    case "recordList":
      return Array.isArray(v) ? null : type("a sequence");
  }
  return null;
}

/** Throws the native bridge's text for the first bad argument, in declared order. */
export function checkCommandArgs(command: string, args: Record<string, unknown> | undefined): void {
  for (const arg of declaredArgs(command)) {
    const v = args?.[arg.key];
    let problem: string | null;
    if (v === undefined) {
      if (arg.presence !== "required") continue;
      problem = `command ${command} missing required key ${arg.key}`;
    } else if (v === null && arg.presence !== "required") {
      continue;
    } else {
      // A null for a required key is a value of the wrong type, as the native reader says.
      problem = complaint(arg.kind, v, arg.record);
    }
    if (problem) throw `invalid args \`${arg.key}\` for command \`${command}\`: ${problem}`;
  }
}
