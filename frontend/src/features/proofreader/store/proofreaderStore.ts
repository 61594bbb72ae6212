// Everything the proofreader holds for one transcript, by concern: the record, the words with
// their ordered saves, the review fields, the channel settings and the audio. One store per
// mounted page (the page is keyed by the transcript id), so nothing of another transcript is ever
// carried over; once the page closes, late answers are dropped.
import type { DesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { isTerminalStatus } from "@/domain/pipelineProgress/pipelineProgress";
import { wordSaveQueueFor } from "../state/wordSaveQueue";
import { createAudioStore } from "./audioStore";
import { createChannelsStore } from "./channelsStore";
import { createReviewStore } from "./reviewStore";
import { createSlice } from "./slice";
import type { AudioSources, SampleSource } from "./sources";
import { createWordsStore } from "./wordsStore";

export interface ProofreaderDeps extends AudioSources {
  api: DesktopApi;
  sample?: SampleSource | null;
  session?: Pick<Storage, "getItem" | "setItem"> | null;
}

export interface RecordState {
  transcript: Transcript | null;
  loading: boolean;
  loadError: string | null;
}

const hasText = (v: string | null | undefined) => typeof v === "string" && v.trim() !== "";

/** The record as the page keeps it: the word list's JSON (megabytes for hours of hearing) lives
 *  on as the words store's parsed list, not twice. It stays when the record has no other text, as
 *  the matter panel and the record check then read it. A rendered text equal to the full text is
 *  kept as the same string. */
export function withoutWordJson(t: Transcript): Transcript {
  const dropJson = typeof t.rawJson === "string" && (hasText(t.fullText) || hasText(t.renderedText));
  const shareText = typeof t.fullText === "string" && t.renderedText === t.fullText;
  if (!dropJson && !shareText) return t;
  return { ...t, ...(dropJson ? { rawJson: null } : {}), ...(shareText ? { renderedText: t.fullText } : {}) };
}

export function createProofreaderStore(id: string, deps: ProofreaderDeps) {
  const { api } = deps;
  let open = true;
  const isOpen = () => open;
  const record = createSlice<RecordState>({ transcript: null, loading: true, loadError: null });
  const audio = createAudioStore();
  const queue = wordSaveQueueFor(
    id,
    (tid, w) => api.updateTranscriptData(tid, w.fullText, w.rawJson, w.renderedText),
    (tid, c) => api.updateTranscriptWords(tid, c.baseHash, c.start, c.deleteCount, c.wordsJson),
  );
  const words = createWordsStore(queue, { beforeSave: audio.holdForSave, isOpen });
  const review = createReviewStore(id, api);
  // Automatic channel labels wait while the recording is still being transcribed.
  const finished = () => {
    const status = record.get().transcript?.status;
    return !status || isTerminalStatus(status);
  };
  const channels = createChannelsStore(id, api, words, isOpen, finished);

  /** A newer copy of the record: the words follow it unless this page's writes are on the way. */
  const replaceTranscript = (next: Transcript) => {
    record.set({ transcript: withoutWordJson(next) });
    words.followRecord(next);
    channels.followInferredNames();
  };

  return {
    id,
    deps,
    isSample: Boolean(deps.sample?.isSample(id)),
    record,
    words,
    review,
    channels,
    audio,
    isOpen,
    replaceTranscript,
    /** The first load: the review fields and the channel settings come from it as well. */
    applyFirstRecord(next: Transcript) {
      replaceTranscript(next);
      review.apply(next);
      channels.apply(next);
    },
    /** The page mounted (again: a development remount reopens the same store). */
    open() {
      open = true;
    },
    /** The page closed: writes still waiting for a pause go out now; answers after this are dropped. */
    close() {
      open = false;
      review.flush();
      channels.flush();
    },
  };
}

export type ProofreaderStore = ReturnType<typeof createProofreaderStore>;
