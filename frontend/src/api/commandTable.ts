// The native command table as the native side emits it (commandTable.generated.json, written by
// the qeb-command-table tool; a native test fails when this copy is stale). Tests check the
// wrappers against it; nothing at run time depends on it.
import table from "./commandTable.generated.json";

export type ArgKind = "text" | "i64" | "i32" | "u32" | "number" | "textList" | "numberList" | "record" | "recordList";
export type ArgPresence = "required" | "optional" | "tristate";

export interface CommandArg {
  key: string;
  kind: ArgKind;
  presence: ArgPresence;
  record?: string;
}

export interface CommandEntry {
  name: string;
  owner: string;
  mode: "sync" | "async";
  /** False for the commands only reached from outside the page. */
  pageInvoked: boolean;
  /** The arguments the caller sends, in the order the native side reads them. */
  args: CommandArg[];
  reply: string;
}

export interface RecordField {
  key: string;
  type: "Text" | "OptText" | "OptF64" | "OptI32";
}

export const COMMAND_TABLE = table as { commands: CommandEntry[]; records: { Transcript: RecordField[] } };

const byName = new Map(COMMAND_TABLE.commands.map((c) => [c.name, c]));

export function findCommand(name: string): CommandEntry | undefined {
  return byName.get(name);
}
