import type { EnqueuePeaksResult, WaveformPeaksDto } from "../records";
import type { Call } from "./call";

/** Waveform peaks (subsystem 4). */
export const peaksCommands = (call: Call) => ({
  saveWaveformPeaks: (transcriptId: string, peaks: WaveformPeaksDto) =>
    call<void>("save_waveform_peaks", {
      transcriptId,
      bins: peaks.bins,
      duration: peaks.duration,
      peaksMin: JSON.stringify(peaks.min),
      peaksMax: JSON.stringify(peaks.max),
    }),
  getWaveformPeaks: async (transcriptId: string): Promise<WaveformPeaksDto | null> =>
    (await call<WaveformPeaksDto | null | undefined>("get_waveform_peaks", { transcriptId })) ?? null,
  computeAndSaveWaveformPeaks: (transcriptId: string, filePath: string, maxBins: number) =>
    call<WaveformPeaksDto>("compute_and_save_waveform_peaks", { transcriptId, filePath, maxBins }),
  enqueueWaveformPeaksForTranscript: (transcriptId: string, filePath?: string | null) =>
    call<EnqueuePeaksResult>("enqueue_waveform_peaks_for_transcript", {
      transcriptId,
      filePath: filePath ?? null,
    }),
  computeWaveformPeaksForChannel: (filePath: string, channelIndex: number, maxBins: number) =>
    call<WaveformPeaksDto>("compute_waveform_peaks_for_channel", { filePath, channelIndex, maxBins }),
  computeStitchedWaveformPeaksForMixChunks: (chunkFilePaths: string[], channelIndex: number, binsPerChunk: number) =>
    call<WaveformPeaksDto>("compute_stitched_waveform_peaks_for_mix_chunks", {
      chunkFilePaths,
      channelIndex,
      binsPerChunk,
    }),
  computeAndSaveAllChannelPeaks: (transcriptId: string, channelPaths: string[], maxBinsPerChannel: number) =>
    call<void>("compute_and_save_all_channel_peaks", { transcriptId, channelPaths, maxBinsPerChannel }),
  updateTranscriptChannelPeaks: (id: string, channelPeaksJson: string) =>
    call<void>("update_transcript_channel_peaks", { id, channelPeaksJson }),
});
