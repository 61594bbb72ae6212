// The audio of a transcript as the page plays it: the mix chunks, the playable address, the mix
// peaks and their errors. The media element and the resume point are kept outside the rendered
// state: nothing is drawn from them.
import type { AudioChunkRow } from "@/api/records";
import { heardTime } from "@/features/playback";
import type { PeaksDisplay } from "../state/reviewData";
import { chunkTimeline } from "./sources";
import { createSlice } from "./slice";

export const PLAY_LEAD_IN_SEC = 0.35;

export interface AudioState {
  /** The chunk rows the page plays: the stored ones, or those cut on demand for a long recording
   *  that has none stored. */
  audioChunks: AudioChunkRow[];
  mixChunks: ReturnType<typeof chunkTimeline>["mixChunks"];
  chunkTotalDurationSec: number;
  /** What the element holds: the recording's address, or the chunk under the playhead. */
  audioSrc: string | null;
  /** The address loading found for the recording: with stored chunks that is a chunk's, else the
   *  whole file's (also while chunks cut on demand play). */
  recordingSrc: string | null;
  audioError: string | null;
  mixPeaks: PeaksDisplay | null;
  waveformError: string | null;
  /** Raised by "Retry waveform": the peaks are loaded again. */
  waveformRetry: number;
  channelPeaksBusy: boolean;
  /** The mix chunk under the playhead (0 without chunks): the control bar's times are offset by
   *  its start. */
  chunkIndex: number;
  /** The chunk rows stored with the transcript: the stitched peaks, the playable address and
   *  the export name come from these, never from chunks cut on demand. */
  storedChunks: AudioChunkRow[];
  storedMixChunks: ReturnType<typeof chunkTimeline>["mixChunks"];
  storedChunkTotalDurationSec: number;
}

export function createAudioStore() {
  const slice = createSlice<AudioState>({
    audioChunks: [],
    mixChunks: [],
    chunkTotalDurationSec: 0,
    audioSrc: null,
    recordingSrc: null,
    audioError: null,
    mixPeaks: null,
    waveformError: null,
    waveformRetry: 0,
    channelPeaksBusy: false,
    chunkIndex: 0,
    storedChunks: [],
    storedMixChunks: [],
    storedChunkTotalDurationSec: 0,
  });
  let stored: AudioChunkRow[] = [];
  let onDemand: AudioChunkRow[] | null = null;
  const played = () => (onDemand && stored.length === 0 ? onDemand : stored);
  // New chunk rows to play; without any the element goes back to the recording's address.
  const playRows = (rows: AudioChunkRow[], t = chunkTimeline(rows)): Partial<AudioState> => {
    const back = rows.length === 0 && slice.get().mixChunks.length > 0;
    return { audioChunks: rows, ...t, ...(back ? { audioSrc: slice.get().recordingSrc, chunkIndex: 0 } : {}) };
  };
  let element: HTMLMediaElement | null = null;
  let resumePoint: number | null = null;

  return {
    slice,
    /** The chunk rows stored with the transcript. */
    setChunks(rows: AudioChunkRow[]) {
      stored = rows;
      const t = chunkTimeline(rows);
      const rowsPlayed = played();
      slice.set({ storedChunks: rows, storedMixChunks: t.mixChunks, storedChunkTotalDurationSec: t.chunkTotalDurationSec, ...playRows(rowsPlayed, rowsPlayed === rows ? t : undefined) });
    },
    /** Chunks cut on demand (null: none); they play only while none are stored. */
    setOnDemandChunks(rows: AudioChunkRow[] | null) {
      onDemand = rows;
      const rowsPlayed = played();
      if (rowsPlayed !== slice.get().audioChunks) slice.set(playRows(rowsPlayed));
    },
    /** The chunk the element is to hold. */
    setAudioSrc: (url: string | null) => slice.set({ audioSrc: url }),
    /** The recording's address as loading found it; the element takes it unless chunks play (the
     *  chunk follower has given it one). */
    setRecordingSrc(url: string | null, error?: string) {
      slice.set((s) => ({ recordingSrc: url, ...(s.mixChunks.length === 0 ? { audioSrc: url } : {}), ...(url || !error ? {} : { audioError: error }) }));
    },
    retryWaveform: () => slice.set((s) => ({ waveformRetry: s.waveformRetry + 1 })),
    element: () => element,
    setAudioElement(el: HTMLMediaElement | null) {
      element = el;
    },
    chunkIndex: () => slice.get().chunkIndex,
    setChunkIndex: (i: number) => slice.set({ chunkIndex: i }),
    /** A save pauses playback and remembers where, so play resumes just before it. */
    holdForSave() {
      if (!element) return;
      const { mixChunks, chunkIndex } = slice.get();
      const offset = mixChunks.length > 0 ? (mixChunks[chunkIndex]?.globalStartSec ?? 0) : 0;
      resumePoint = heardTime(element) + offset;
      element.pause();
    },
    /** Where play resumes after a save (once), or undefined. */
    takeResumePoint(): number | undefined {
      if (resumePoint === null) return undefined;
      const at = Math.max(0, resumePoint - PLAY_LEAD_IN_SEC);
      resumePoint = null;
      return at;
    },
  };
}

export type AudioStore = ReturnType<typeof createAudioStore>;

/** The one file a range preview can play, or null (the player plays the range itself then): the
 *  recording's whole file, never a chunk, whose times would not be the recording's. */
export function rangePreviewSrc(s: AudioState): string | null {
  return s.storedMixChunks.length > 0 ? null : s.recordingSrc;
}
