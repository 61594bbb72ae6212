// Audio brought in without transcribing it: the words come from a subtitle file beside it, or
// everything from the program's own data file beside it. Outside files are read and checked
// before a transcript is created, and a transcript whose text could not be stored is removed
// again, so an import either lands whole or leaves nothing behind.

import { errorText } from "@qeb/pipeline/errors";
import { cuesToWords, parseSrt, parseVtt } from "@/domain/subtitles/subtitles";
import { wordsText } from "@/services/runner/metadataSink";
import type { RunnerApi } from "@/services/runner/types";

export const NO_DATA_FILE_MESSAGE = "No .qeb.json file found next to this audio file";

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** The subtitle reader a path calls for: WebVTT for ".vtt" (any case), SRT otherwise. */
export function subtitleFormatOf(path: string): "vtt" | "srt" {
  const at = path.lastIndexOf(".");
  return at >= 0 && path.slice(at + 1).toLowerCase() === "vtt" ? "vtt" : "srt";
}

/** The words of a subtitle file's text. */
export function subtitleWords(text: string, path: string) {
  return cuesToWords(subtitleFormatOf(path) === "vtt" ? parseVtt(text) : parseSrt(text));
}

const newTranscript = (api: RunnerApi, audioPath: string) =>
  api.processAudioFiles({ files: [audioPath], metadata: { knownSpeakers: [] }, copySourceAudioToLibrary: false });

/** Runs the writes that make the import; when one fails, the new transcript is removed again. */
async function completeOrRemove(api: RunnerApi, id: string, writes: () => Promise<void>): Promise<void> {
  try {
    await writes();
  } catch (err) {
    await api.deleteTranscript(id).catch((e) => console.warn("[qeb:fe] could not remove the half-imported transcript", id, e));
    throw err;
  }
}

async function storeWords(api: RunnerApi, id: string, words: readonly unknown[], status: string) {
  const text = wordsText(words);
  await api.updateTranscriptData(id, text, JSON.stringify(words), text);
  await api.updateTranscriptWordCounts(id, words.length, words.length);
  await api.updateTranscriptStatus(id, status);
}

/** A transcript of the audio file whose words are the subtitle file's cues. Resolves to its id. */
export async function importWithSubtitles(api: RunnerApi, audioPath: string, subtitlePath: string): Promise<string> {
  let text: string;
  try {
    text = await api.readTextFile(subtitlePath);
  } catch (err) {
    throw new Error(`Could not read the subtitle file ${fileName(subtitlePath)}: ${errorText(err)}`);
  }
  const words = subtitleWords(text, subtitlePath);
  const id = await newTranscript(api, audioPath);
  await completeOrRemove(api, id, () => storeWords(api, id, words, "COMPLETED"));
  return id;
}

const listOrEmpty = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const nonEmptyList = (v: unknown): v is unknown[] => Array.isArray(v) && v.length > 0;
const nonEmptyObject = (v: unknown): v is Record<string, unknown> => isPlainObject(v) && Object.keys(v).length > 0;
const textOrNull = (v: unknown) => (typeof v === "string" ? v : null);
const numberOrNull = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** A transcript of the audio file filled from the data file beside it. Resolves to its id. */
export async function openWithAdjacentData(api: RunnerApi, audioPath: string): Promise<string> {
  const text = await api.readQebDataFile(audioPath);
  if (text === null || text === undefined) throw new Error(NO_DATA_FILE_MESSAGE);
  const parsed: unknown = JSON.parse(text);
  if (!isPlainObject(parsed)) throw new Error("The data file next to this audio file does not hold a transcript");
  const data = parsed;
  // Words and paragraphs that are not lists would be stored as they are and break every reader.
  const words = listOrEmpty(data.words);
  const paragraphs = listOrEmpty(data.paragraphs);
  // The store takes a status text only; a number or object there would fail the import half-way.
  const status = typeof data.status === "string" && data.status.trim() !== "" ? data.status : "COMPLETED";

  const id = await newTranscript(api, audioPath);
  await completeOrRemove(api, id, async () => {
    await storeWords(api, id, words, status);
    if (paragraphs.length > 0) await api.updateTranscriptParagraphs(id, JSON.stringify(paragraphs));
  });

  const optional = async (write: () => Promise<unknown>) => {
    try {
      await write();
    } catch (err) {
      console.warn("[qeb:fe] an optional part of the data file was not imported", err);
    }
  };
  await optional(() =>
    api.updateTranscriptReviewMetadata(id, {
      scheduledStartAt: textOrNull(data.scheduledStartAt),
      selectionHistoryJson: nonEmptyList(data.selectionHistory) ? JSON.stringify(data.selectionHistory) : null,
      checkpointsJson: nonEmptyList(data.checkpoints) ? JSON.stringify(data.checkpoints) : null,
      reviewerStatus: textOrNull(data.reviewerStatus),
      progressPercent: numberOrNull(data.progressPercent),
    }),
  );
  if (nonEmptyList(data.stepResults)) {
    const stepResults = data.stepResults;
    await optional(() => api.updateTranscriptStepResults(id, stepResults));
  }
  if (nonEmptyObject(data.channelFiles)) {
    const channelFiles = JSON.stringify(data.channelFiles);
    await optional(() => api.updateTranscriptChannelFiles(id, channelFiles));
  }
  if (nonEmptyObject(data.activityAnalysis)) {
    const activity = JSON.stringify(data.activityAnalysis);
    await optional(() => api.updateTranscriptActivityAnalysis(id, activity));
  }
  if (nonEmptyList(data.audioChunks)) {
    const chunks = data.audioChunks as Parameters<RunnerApi["saveAudioChunks"]>[1];
    await optional(() => api.saveAudioChunks(id, chunks));
  }
  const peaks = isPlainObject(data.waveformPeaks) ? data.waveformPeaks : null;
  if (peaks && nonEmptyList(peaks.min) && Array.isArray(peaks.max) && peaks.max.length === peaks.min.length) {
    const dto = {
      bins: typeof peaks.bins === "number" ? peaks.bins : peaks.min.length,
      duration: typeof peaks.duration === "number" ? peaks.duration : 0,
      min: peaks.min as number[],
      max: peaks.max as number[],
    };
    await optional(() => api.saveWaveformPeaks(id, dto));
  }
  if (nonEmptyObject(data.channelPeaks)) {
    const channelPeaks = JSON.stringify(data.channelPeaks);
    await optional(() => api.updateTranscriptChannelPeaks(id, channelPeaks));
  }
  return id;
}
