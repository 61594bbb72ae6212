// Alternative wordings of a time range, made by transcribing that range again.
import type { WordJson } from "@qeb/pipeline";
import { type ChannelConfigEntry, type ChannelFilesInfo, newAlternativeId, type SelectionAlternative } from "./reviewData";
import { replaceRange, type TimeRange } from "./wordListOps";

/** At least 0.1 s, never before 0; a non-finite start counts as 0 and a non-finite end as the start. */
export function normalizeAltRange(range: { start: number; end: number }): TimeRange {
  const a = Number.isFinite(range.start) ? range.start : 0;
  const b = Number.isFinite(range.end) ? range.end : a;
  const start = Math.max(0, Math.min(a, b));
  return { start, end: Math.max(start + 0.1, Math.max(a, b)) };
}

const stripFileScheme = (path: string) => (path.startsWith("file://") ? path.slice("file://".length) : path);

/** The file to cut a range from, and the channel to take from it when it holds all channels. */
export function alternativeSource(
  files: ChannelFilesInfo,
  fileUrl: string | null | undefined,
  channel: number | null,
): { path: string; channelIndex: number | null } | null {
  if (channel !== null) {
    const own = files.channelPaths?.[channel];
    if (own) return { path: stripFileScheme(own), channelIndex: null };
    // The multi-channel file holds every channel: cut only the one asked for, or the words of
    // the others would be labelled as this channel's.
    if (files.allMixPath) return { path: stripFileScheme(files.allMixPath), channelIndex: channel };
    if (fileUrl) return { path: stripFileScheme(fileUrl), channelIndex: channel };
    return null;
  }
  const path = files.allMixPath || fileUrl || "";
  return path ? { path: stripFileScheme(path), channelIndex: null } : null;
}

export function buildAlternative(
  range: TimeRange,
  words: readonly WordJson[],
  channel: number | null,
  config: readonly ChannelConfigEntry[],
  now = new Date(),
): SelectionAlternative {
  let out = words.slice();
  if (channel !== null) {
    const label = config.find((e) => e.index === channel)?.label;
    out = out.map((w) => (label ? { ...w, channel, speaker: label } : { ...w, channel }));
  }
  return {
    kind: "alt-transcription",
    id: newAlternativeId(now.getTime()),
    createdAt: now.toISOString(),
    source: channel === null ? "mix" : "channel",
    range: { start: range.start, end: range.end },
    channelIndex: channel,
    words: out,
  };
}

/** The word list with an alternative's words in place of those of its range. */
export const applyAlternative = (words: readonly WordJson[], alt: SelectionAlternative) => replaceRange(words, alt.range, alt.words);

/** The toast's text: the words joined, cut to 120 characters. */
export const alternativeToastText = (alt: SelectionAlternative) =>
  alt.words
    .map((w) => w.word)
    .join(" ")
    .slice(0, 120);
