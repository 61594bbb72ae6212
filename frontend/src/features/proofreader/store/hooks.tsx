// The per-transcript store handed to the page's parts, and the selector hooks they read it with.
// A part reads only the slice and the fields it draws; actions are called on the store itself.
import type { WordJson } from "@qeb/pipeline";
import { createContext, type ReactNode, useContext, useMemo } from "react";
import type { Transcript } from "@/api/records";
import { sameButHeard, sameWordFields } from "../state/wordFieldsMemo";
import type { AudioState } from "./audioStore";
import type { ChannelsState } from "./channelsStore";
import type { ProofreaderStore } from "./proofreaderStore";
import type { ReviewState } from "./reviewStore";
import { useSlice } from "./slice";
import type { WordsState } from "./wordsStore";

const StoreContext = createContext<ProofreaderStore | null>(null);

export function ProofreaderStoreProvider({ store, children }: { store: ProofreaderStore; children?: ReactNode }) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

export function useProofreaderStore(): ProofreaderStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useProofreaderStore must be used within a ProofreaderStoreProvider");
  return store;
}

type Equal<T> = (a: T, b: T) => boolean;

const selectTranscript = (s: { transcript: Transcript | null }) => s.transcript!;
/** The loaded record (the page's parts render only once it is there). */
export const useTranscript = (): Transcript => useSlice(useProofreaderStore().record, selectTranscript);
export const useRecordField = <T,>(select: (t: Transcript) => T, equal?: Equal<T>): T =>
  useSlice(useProofreaderStore().record, (s) => select(s.transcript!), equal);

export const useWordsState = <T,>(select: (s: WordsState) => T, equal?: Equal<T>): T => useSlice(useProofreaderStore().words.slice, select, equal);
export const useReview = <T,>(select: (s: ReviewState) => T, equal?: Equal<T>): T => useSlice(useProofreaderStore().review.slice, select, equal);
export const useChannels = <T,>(select: (s: ChannelsState) => T, equal?: Equal<T>): T => useSlice(useProofreaderStore().channels.slice, select, equal);
export const useAudio = <T,>(select: (s: AudioState) => T, equal?: Equal<T>): T => useSlice(useProofreaderStore().audio.slice, select, equal);

const selectWords = (s: WordsState) => s.words;
/** The whole word list: re-renders with every change, heard marks included. */
export const useWords = (): WordJson[] => useWordsState(selectWords);

/** The word list as far as `fields` go: a change of any other field (a heard mark) keeps the
 *  list it returned before, so the reader does not re-render. */
export function useWordsByFields(fields: readonly (keyof WordJson)[]): WordJson[] {
  return useWordsState(selectWords, (a, b) => sameWordFields(a, b, fields));
}

/** The word list for a reader that shows whole words but the heard state only of the words
 *  `heardMatters` picks (none when absent): a heard mark elsewhere keeps the list it returned. A
 *  new `heardMatters` (other words picked) looks at the list again. */
export function useWordsButHeard(heardMatters?: (w: WordJson) => boolean): WordJson[] {
  const select = useMemo(() => (s: WordsState) => s.words, [heardMatters]);
  return useWordsState(select, (a, b) => sameButHeard(a, b, heardMatters));
}
