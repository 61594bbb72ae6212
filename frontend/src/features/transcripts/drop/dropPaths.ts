/** Extensions a window drop accepts (after the file name's last "."). */
export const DROP_ACCEPTED_EXTENSIONS = ["trm", "mp3", "m4a", "wav", "srt", "vtt", "qeb"] as const;

function extensionOfName(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export type DropAction = (
  | { kind: "none" }
  | { kind: "package"; path: string }
  | { kind: "chooser"; paths: string[] }
) & {
  /** Dropped items left out (folders, other kinds of file), for telling the user. */
  ignored: string[];
};

/** What a drop does: nothing without an accepted file, a lone package opens directly, anything
 *  else goes to the processing chooser (in the order dropped). Folders and other files are left
 *  out by their names. */
export function dropAction(paths: readonly unknown[]): DropAction {
  const given = paths.filter((p): p is string => typeof p === "string" && p !== "");
  const isAccepted = (p: string) => (DROP_ACCEPTED_EXTENSIONS as readonly string[]).includes(extensionOfName(p));
  const accepted = given.filter(isAccepted);
  const ignored = given.filter((p) => !isAccepted(p));
  if (accepted.length === 0) return { kind: "none", ignored };
  if (accepted.length === 1 && accepted[0]!.toLowerCase().endsWith(".qeb")) return { kind: "package", path: accepted[0]!, ignored };
  return { kind: "chooser", paths: accepted, ignored };
}

/** The line telling the user what a drop left out, or null. */
export function ignoredDropNotice(ignored: readonly string[]): string | null {
  if (ignored.length === 0) return null;
  const names = ignored.map((p) => p.split(/[\\/]/).filter(Boolean).pop() ?? p);
  const shown = names.length > 3 ? `${names.slice(0, 3).join(", ")} and ${names.length - 3} more` : names.join(", ");
  return `Not imported: ${shown} (only .trm .mp3 .m4a .wav .srt .vtt and .qeb files can be dropped; folders cannot).`;
}
