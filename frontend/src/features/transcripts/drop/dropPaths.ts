/** Extensions a window drop accepts (after the file name's last "."). */
export const DROP_ACCEPTED_EXTENSIONS = ["trm", "mp3", "m4a", "wav", "srt", "vtt", "qeb"] as const;

function extensionOfName(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export type DropAction = { kind: "none" } | { kind: "package"; path: string } | { kind: "chooser"; paths: string[] };

/** What a drop does: nothing without an accepted file, a lone package opens directly, anything
 *  else goes to the processing chooser (in the order dropped). Folders and other files are left
 *  out by their names. */
export function dropAction(paths: readonly unknown[]): DropAction {
  const accepted = paths.filter(
    (p): p is string =>
      typeof p === "string" && p !== "" && (DROP_ACCEPTED_EXTENSIONS as readonly string[]).includes(extensionOfName(p)),
  );
  if (accepted.length === 0) return { kind: "none" };
  if (accepted.length === 1 && accepted[0]!.toLowerCase().endsWith(".qeb")) return { kind: "package", path: accepted[0]! };
  return { kind: "chooser", paths: accepted };
}
