// Values the page's parts derive from the store. Each is read through a selector that keeps its
// identity while its inputs are equal, so a heard mark or a fader move re-renders only the parts
// whose value really changed.
import type { WordJson } from "@qeb/pipeline";
import { useMemo } from "react";
import { patchSpeakerParagraphs } from "../editor/blocks";
import { channelLabelLookup, deriveSpeakerParagraphs, type SpeakerParagraph } from "../state/reviewData";
import { useChannels, useProofreaderStore, useRecordField, useWords, useWordsState } from "../store/hooks";
import type { ProofreaderStore } from "../store/proofreaderStore";

export const positiveMax = (values: Array<number | null | undefined>) => {
  let best = 0;
  for (const v of values) if (typeof v === "number" && Number.isFinite(v) && v > best) best = v;
  return best > 0 ? best : null;
};

const sameLabels = (a: Map<number, string>, b: Map<number, string>) => a.size === b.size && [...a].every(([k, v]) => b.get(k) === v);

/** The configured channel labels by index; a volume or enabled change keeps the same map. */
export const useLabelLookup = () => useChannels((s) => channelLabelLookup(s.channelConfig), sameLabels);

const paragraphCache = new WeakMap<ProofreaderStore, { words: readonly WordJson[]; labels: Map<number, string>; paragraphs: SpeakerParagraph[] }>();

/** The speaker paragraphs of the list, derived once per list for every reader; a list that only
 *  replaced words in place (heard marks) patches the last paragraphs instead. */
export function paragraphsOf(store: ProofreaderStore, words: readonly WordJson[], labels: Map<number, string>): SpeakerParagraph[] {
  const m = paragraphCache.get(store);
  if (m && m.words === words && m.labels === labels) return m.paragraphs;
  const derive = () => deriveSpeakerParagraphs(words, store.channels.current());
  const paragraphs = (m && m.labels === labels ? patchSpeakerParagraphs(m.words, m.paragraphs, words) : null) ?? derive();
  paragraphCache.set(store, { words, labels, paragraphs });
  return paragraphs;
}

export function useParagraphs(): SpeakerParagraph[] {
  const store = useProofreaderStore();
  return paragraphsOf(store, useWords(), useLabelLookup());
}

export type FirstWordsByChannel = Record<number, { text: string; start: number }>;
const FIRST_WORDS = 8;

function firstWordsOf(s: { words: WordJson[] }): FirstWordsByChannel {
  const seen: Record<number, WordJson[]> = {};
  for (const w of s.words) {
    if (typeof w.channel !== "number") continue;
    const chosen = (seen[w.channel] ??= []);
    if (chosen.length < FIRST_WORDS) chosen.push(w);
  }
  const out: FirstWordsByChannel = {};
  for (const [ch, chosen] of Object.entries(seen)) out[Number(ch)] = { text: chosen.map((w) => w.word).join(" "), start: chosen[0]!.start };
  return out;
}

const sameFirstWords = (a: FirstWordsByChannel, b: FirstWordsByChannel) => {
  const keys = Object.keys(a).map(Number);
  return keys.length === Object.keys(b).length && keys.every((k) => b[k]?.text === a[k]!.text && b[k]?.start === a[k]!.start);
};

/** Each channel's first words and their start, for the mixer's jumps. An edit anywhere else in
 *  the list keeps the same record, so the channel list does not re-render with every word. */
export const useFirstWordsByChannel = () => useWordsState(firstWordsOf, sameFirstWords);

const lastWordEndOf = (s: { words: WordJson[] }) => (s.words.length > 0 ? s.words[s.words.length - 1]!.end : null);

/** The length the volume hints spread over: the last word's end, else the record's length. */
export function useVolumeHintDuration(): number {
  const lastWordEnd = useWordsState(lastWordEndOf);
  const duration = useRecordField((t) => t.duration);
  return useMemo(() => positiveMax([lastWordEnd]) ?? positiveMax([duration]) ?? 1, [lastWordEnd, duration]);
}

export { lastWordEndOf };
