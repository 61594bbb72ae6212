// The audio of a transcript as the page plays it: the mix chunks, the playable address, the mix
// peaks and their errors. The media element and the resume point are kept outside the rendered
// state: nothing is drawn from them.
import type { AudioChunkRow } from "@/api/records";
import type { PeaksDisplay } from "../state/reviewData";
import { chunkTimeline } from "./sources";
import { createSlice } from "./slice";

export const PLAY_LEAD_IN_SEC = 0.35;

export interface AudioState {
  audioChunks: AudioChunkRow[];
  mixChunks: ReturnType<typeof chunkTimeline>["mixChunks"];
  chunkTotalDurationSec: number;
  audioSrc: string | null;
  audioError: string | null;
  mixPeaks: PeaksDisplay | null;
  waveformError: string | null;
  /** Raised by "Retry waveform": the peaks are loaded again. */
  waveformRetry: number;
  channelPeaksBusy: boolean;
  /** The mix chunk under the playhead (0 without chunks): the control bar's times are offset by
   *  its start. */
  chunkIndex: number;
}

export function createAudioStore() {
  const slice = createSlice<AudioState>({
    audioChunks: [],
    mixChunks: [],
    chunkTotalDurationSec: 0,
    audioSrc: null,
    audioError: null,
    mixPeaks: null,
    waveformError: null,
    waveformRetry: 0,
    channelPeaksBusy: false,
    chunkIndex: 0,
  });
  let element: HTMLMediaElement | null = null;
  let resumePoint: number | null = null;

  return {
    slice,
    setChunks(rows: AudioChunkRow[]) {
      slice.set({ audioChunks: rows, ...chunkTimeline(rows) });
    },
    setAudioSrc: (url: string | null) => slice.set({ audioSrc: url }),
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
      resumePoint = element.currentTime + offset;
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
