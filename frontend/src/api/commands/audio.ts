import type { AudioProcessingRequest, FfprobeInfo, PlaybackChunkSet } from "../records";
import type { Call } from "./call";

/** Audio files (subsystem 3). */
export const audioCommands = (call: Call) => ({
  selectFiles: () => call<string[]>("select_files"),
  ffprobeAudio: (filePath: string) => call<FfprobeInfo>("ffprobe_audio", { filePath }),
  processAudioFiles: (request: AudioProcessingRequest) => call<string>("process_audio_files", { request }),
  ensureTrmPlaybackAssets: (transcriptId: string) =>
    call<{ repaired: boolean; message: string }>("ensure_trm_playback_assets", { transcriptId }),
  exportChannelWithGain: (filePath: string, channelIndex: number, gain: number) =>
    call<string>("export_channel_with_gain", { filePath, channelIndex, gain }),
  remixWithChannelBoosts: (filePath: string, boosts: number[]) =>
    call<string>("remix_with_channel_boosts", { filePath, boosts }),
  /** Short chunk files of a long recording for playback, cut once and kept; none for short ones. */
  getPlaybackChunks: (filePath: string) => call<PlaybackChunkSet>("get_playback_chunks", { filePath }),
  getFileSize: (filePath: string) => call<number>("get_file_size", { filePath }),
  extractAudioSegment: (filePath: string, startSec: number, endSec: number, channelIndex?: number | null) =>
    call<string>("extract_audio_segment", {
      filePath,
      startSec,
      endSec,
      ...(channelIndex == null ? {} : { channelIndex }),
    }),
});
