// The reference text the Debug tab compares the transcript with: where it is looked for by
// default, and what of a file is taken as its text.
import type { ChannelFilesInfo } from "../state/reviewData";

/** The recording's main audio path: the record's file, else the mix, else the first channel. */
export function primaryAudioPath(fileUrl: string | null | undefined, files: ChannelFilesInfo | null | undefined): string | null {
  return fileUrl || files?.allMixPath || files?.channelPaths?.[0] || null;
}

/** The reference text next to the audio: its last extension replaced by ".debug.txt". */
export function conventionReferencePath(primary: string | null | undefined): string | null {
  if (!primary) return null;
  const slash = primary.lastIndexOf("/");
  const dot = primary.lastIndexOf(".");
  return `${dot > slash ? primary.slice(0, dot) : primary}.debug.txt`;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A file's text as the reference: a stored transcript (JSON) gives its fullText, else its words
 *  joined; any other file is taken as it is. */
export function referenceTextOf(text: string): string {
  if (!text.trim().startsWith("{")) return text;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text;
  }
  if (!isObj(parsed)) return text;
  if (typeof parsed.fullText === "string") return parsed.fullText;
  if (Array.isArray(parsed.words)) {
    return parsed.words
      .map((w) => (isObj(w) ? (typeof w.word === "string" && w.word ? w.word : typeof w.text === "string" ? w.text : "") : ""))
      .filter((t) => t !== "")
      .join(" ");
  }
  return text;
}
