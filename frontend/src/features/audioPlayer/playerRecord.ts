// What the audio player page reads from a transcript record: its stored channel peaks, the
// probed channel count and which channel files are real channels, whether it has words, whether
// it is kept only to be listened to.

import type { Transcript } from "@/api/records";
import { isTrmTranscript } from "@/domain/audioFiles/fileInfo";
import { readStoredWords } from "@/domain/words/storedWords";
import type { ChannelPeaksRecord } from "./ChannelFilesPlayer";

/** The stored channel peaks when they form an object, else none. */
export function parseChannelPeaks(text: string | null | undefined): Record<string, ChannelPeaksRecord> | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  try {
    const v: unknown = JSON.parse(text);
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, ChannelPeaksRecord>) : null;
  } catch {
    return null;
  }
}

/** The channel count of the first audio stream in a stored probe (`audioAnalysis`), else null. */
export function probedChannelCount(audioAnalysis: string | null | undefined): number | null {
  if (typeof audioAnalysis !== "string" || audioAnalysis.trim() === "") return null;
  try {
    const probe = JSON.parse(audioAnalysis) as { streams?: unknown } | null;
    const streams = probe && Array.isArray(probe.streams) ? (probe.streams as Array<Record<string, unknown> | null>) : [];
    const audio = streams.find((st) => st && typeof st === "object" && st.codec_type === "audio");
    const n = audio?.channels;
    return typeof n === "number" && Number.isInteger(n) && n > 0 ? n : null;
  } catch {
    return null;
  }
}

/** The channel files that are channels of the recording. The split always makes four lists and
 *  fills those a smaller recording lacks with its mix (a mono file would show four identical
 *  rows); a recorder file keeps all four, as its probe may under-report them. */
export function recordedChannelPaths(transcript: Transcript, paths: readonly string[]): readonly string[] {
  if (isTrmTranscript(transcript)) return paths;
  const n = probedChannelCount(transcript.audioAnalysis);
  return n !== null && n < paths.length ? paths.slice(0, n) : paths;
}

/** Whether a transcript has words: stored ones, or counts of them. */
export function hasTranscriptWords(t: Pick<Transcript, "rawJson" | "wordCountInitial" | "wordCountFinal">): boolean {
  if ((t.wordCountFinal ?? 0) > 0 || (t.wordCountInitial ?? 0) > 0) return true;
  return readStoredWords(t.rawJson).length > 0;
}

/** A transcript kept to be listened to only: never sent for transcription, and without words. */
export const isListenOnly = (t: Transcript, hasWords = hasTranscriptWords(t)) =>
  ["", "AUDIO_ONLY"].includes((t.status ?? "").trim().toUpperCase()) && !hasWords;
