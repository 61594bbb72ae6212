// What the proofreader's loading takes from the rest of the program besides the native
// commands: the built-in sample, the choice of a playable address and of the peak source. They
// are passed in (tests give their own), with the program's versions as defaults.
import type { WordJson } from "@qeb/pipeline";
import type { AudioChunkRow, Transcript, WaveformPeaksDto } from "@/api/records";
import { parseChannelFiles } from "@/domain/pipelineProgress/pipelineProgress";
import { buildChunkTimeline, getPlayableAudioUrl, type PlayableAudioResolver } from "@/features/playback";
import { readChannelFiles } from "../state/reviewData";

export interface SampleSource {
  isSample: (id: string) => boolean;
  transcript: () => Transcript;
  mixPeaks: () => WaveformPeaksDto;
  audioUrl: () => string | Promise<string>;
}

export interface AudioSources {
  /** A playable address for the record (the preferred path first), or null. */
  playableAudioUrl: (record: Transcript, preferredPath?: string) => Promise<string | null>;
  /** The file whose mix peaks are computed when none are stored, or null. */
  peakSourcePath: (record: Transcript) => string | null;
}

/** The mix chunks of a transcript's chunk rows and the length they cover. */
export function chunkTimeline(rows: readonly AudioChunkRow[]) {
  const { mixChunks, totalDurationSec } = buildChunkTimeline(rows);
  return { mixChunks, chunkTotalDurationSec: totalDurationSec };
}

/** The program's choice of a playable address and of the peak source. */
export function programAudioSources(files: PlayableAudioResolver): AudioSources {
  return {
    playableAudioUrl: (record, preferredPath) => getPlayableAudioUrl(record, { preferredPath: preferredPath ?? null }, files),
    peakSourcePath: (record) => parseChannelFiles(record),
  };
}

export type { WordJson };
