// Values the page's parts derive from the store. Each is read through a selector that keeps its
// identity while its inputs are equal, so a heard mark or a fader move re-renders only the parts
// whose value really changed.
import type { WordJson } from "@qeb/pipeline";
import { useCallback, useDeferredValue, useMemo, useRef } from "react";
import { patchSpeakerParagraphs } from "../editor/blocks";
import { configuredChannelLabels, inferChannelNamesFromSpeakers, mergeChannelLabels } from "../state/channelNames";
import { type ChannelConfigEntry, channelLabelLookup, deriveSpeakerParagraphs, type SpeakerParagraph } from "../state/reviewData";
import { sameWordFields } from "../state/wordFieldsMemo";
import { sameItems } from "../store/slice";
import { useChannels, useProofreaderStore, useRecordField, useWords, useWordsByFields, useWordsState } from "../store/hooks";
import type { ProofreaderStore } from "../store/proofreaderStore";

export const positiveMax = (values: Array<number | null | undefined>) => {
  let best = 0;
  for (const v of values) if (typeof v === "number" && Number.isFinite(v) && v > best) best = v;
  return best > 0 ? best : null;
};

const sameLabels = (a: Map<number, string>, b: Map<number, string>) => a.size === b.size && [...a].every(([k, v]) => b.get(k) === v);

/** The configured channel labels by index; a volume or enabled change keeps the same map. */
export const useLabelLookup = () => useChannels((s) => channelLabelLookup(s.channelConfig), sameLabels);

/** Paragraphs for a list that differs from the earlier one in one stretch (typed text committed:
 *  words added, removed or replaced in one block): the paragraphs around the stretch derived
 *  again, the rest kept. A paragraph ends where the speaker changes between two neighbours, so
 *  rebuilding from the paragraph holding the last word before the stretch to the one holding the
 *  first word after it, both unchanged, gives what deriving the whole list gives. Null when the
 *  earlier paragraphs do not cover the earlier list. */
export function spliceSpeakerParagraphs(
  prevWords: readonly WordJson[],
  prevParagraphs: readonly SpeakerParagraph[],
  nextWords: readonly WordJson[],
  config: readonly ChannelConfigEntry[] | null | undefined,
): SpeakerParagraph[] | null {
  const shorter = Math.min(prevWords.length, nextWords.length);
  let head = 0;
  while (head < shorter && prevWords[head] === nextWords[head]) head++;
  let tail = 0;
  while (tail < shorter - head && prevWords[prevWords.length - 1 - tail] === nextWords[nextWords.length - 1 - tail]) tail++;
  if (head === prevWords.length && head === nextWords.length) return prevParagraphs as SpeakerParagraph[];
  // Old indices of the last unchanged word before the stretch and the first after it.
  const before = head - 1;
  const after = prevWords.length - tail;
  let first = -1;
  let firstAt = 0;
  let last = -1;
  let lastEnd = 0;
  let offset = 0;
  for (let k = 0; k < prevParagraphs.length; k++) {
    const end = offset + prevParagraphs[k]!.words.length;
    if (first < 0 && before < end) [first, firstAt] = [k, offset];
    if (last < 0 && after < end) [last, lastEnd] = [k, end];
    offset = end;
  }
  if (last < 0) [last, lastEnd] = [prevParagraphs.length - 1, offset];
  if (offset !== prevWords.length || first < 0 || prevParagraphs[first]!.words[0] !== prevWords[firstAt]) return null;
  const rebuilt = deriveSpeakerParagraphs(nextWords.slice(firstAt, lastEnd + nextWords.length - prevWords.length), config);
  return [...prevParagraphs.slice(0, first), ...rebuilt, ...prevParagraphs.slice(last + 1)];
}

const paragraphCache = new WeakMap<ProofreaderStore, { words: readonly WordJson[]; labels: Map<number, string>; paragraphs: SpeakerParagraph[] }>();

/** The speaker paragraphs of the list, derived once per list for every reader; a list that only
 *  replaced words in place (heard marks) patches the last paragraphs instead, and one changed in
 *  one stretch (a typed commit) rebuilds only the paragraphs around it. */
export function paragraphsOf(store: ProofreaderStore, words: readonly WordJson[], labels: Map<number, string>): SpeakerParagraph[] {
  const m = paragraphCache.get(store);
  if (m && m.words === words && m.labels === labels) return m.paragraphs;
  const config = () => store.channels.current();
  const paragraphs =
    (m && m.labels === labels ? (patchSpeakerParagraphs(m.words, m.paragraphs, words) ?? spliceSpeakerParagraphs(m.words, m.paragraphs, words, config())) : null) ??
    deriveSpeakerParagraphs(words, config());
  paragraphCache.set(store, { words, labels, paragraphs });
  return paragraphs;
}

export function useParagraphs(): SpeakerParagraph[] {
  const store = useProofreaderStore();
  return paragraphsOf(store, useWords(), useLabelLookup());
}

const PARAGRAPH_FIELDS: readonly (keyof WordJson)[] = ["word", "start", "end", "speaker", "channel"];
const sameParagraphs = (a: readonly SpeakerParagraph[], b: readonly SpeakerParagraph[]) =>
  a === b ||
  (a.length === b.length &&
    a.every((p, i) => {
      const q = b[i]!;
      return p === q || (p.speaker === q.speaker && p.start === q.start && p.end === q.end && sameWordFields(p.words, q.words, PARAGRAPH_FIELDS));
    }));

/** The speaker paragraphs for readers of their speakers, times and text, not of the words' heard
 *  state: a heard mark keeps the paragraphs returned before (their words may lack later marks). */
export function useParagraphStructure(): SpeakerParagraph[] {
  const store = useProofreaderStore();
  const labels = useLabelLookup();
  const select = useCallback((s: { words: WordJson[] }) => paragraphsOf(store, s.words, labels), [store, labels]);
  return useWordsState(select, sameParagraphs);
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

const INFERENCE_FIELDS: readonly (keyof WordJson)[] = ["channel", "speaker", "start", "end"];

/** Each channel's label for the transcript: the reviewer's, else the name its words suggest. The
 *  suggestion reads the whole list (a few milliseconds at 30,000 words), so it follows a typed
 *  commit in a render of its own rather than in the commit's; and an equal result keeps its
 *  identity, so a commit that suggests the same names re-renders no block. */
export function useChannelLabels(): Array<string | null> {
  const configured = useChannels((s) => configuredChannelLabels(s.channelConfig), sameItems);
  const list = useDeferredValue(useWordsByFields(INFERENCE_FIELDS));
  const inferred = useMemo(() => inferChannelNamesFromSpeakers(list), [list]);
  const merged = useMemo(() => mergeChannelLabels(configured, inferred), [configured, inferred]);
  const shown = useRef(merged);
  if (!sameItems(shown.current, merged)) shown.current = merged;
  return shown.current;
}
