// Transcribing part of a recording: a range cut natively into a WAV file, or a channel exported
// with gain, run through the pipeline's recognition step on its own (outside any recipe run, so
// no sink sees it and its usage rows reach no transcript's ledger).

import type { WordJson } from "@qeb/pipeline";
import { loadPipeline } from "@/services/pipeline/loadPipeline";
import type { RunnerApi } from "@/services/runner/types";

type Api = Pick<RunnerApi, "getFileSize" | "extractAudioSegment" | "deleteFile">;

/** The recognised words of a WAV file, times from the file's start. */
export async function transcribeWavFile(api: Api, wavPath: string): Promise<WordJson[]> {
  const { WhisperXTranscriptionStep, createStepInput } = await loadPipeline();
  const size = await api.getFileSize(wavPath);
  const name = wavPath.split(/[\\/]/).pop() || "channel.wav";
  const location = {
    filePath: wavPath,
    fileName: name,
    fileSize: Math.max(1, Number(size) || 0),
    format: "wav" as const,
    createdAt: new Date(),
  };
  const output = await new WhisperXTranscriptionStep().run(createStepInput(location, { executionId: `boost_${Date.now()}` }));
  if (output.error) throw new Error(output.error);
  return Array.isArray(output.data) ? output.data : [];
}

/** The words of [startSec, endSec) of a recording, on the recording's own time line; of one
 *  channel only when a channel index is given (a multi-channel file holds them all). */
export async function retranscribeRange(
  api: Api,
  filePath: string,
  startSec: number,
  endSec: number,
  channelIndex?: number | null,
): Promise<WordJson[]> {
  const s = Math.max(0, startSec);
  const e = Math.max(s, endSec);
  if (!(e > s)) return [];
  const wav = channelIndex == null ? await api.extractAudioSegment(filePath, s, e) : await api.extractAudioSegment(filePath, s, e, channelIndex);
  let words: WordJson[];
  try {
    words = await transcribeWavFile(api, wav);
  } finally {
    // The cut is a temporary file of this call only.
    await api.deleteFile(wav).catch(() => undefined);
  }
  return words.map((w) => {
    const start = typeof w.start === "number" ? w.start : 0;
    const end = typeof w.end === "number" ? w.end : start;
    return { ...w, start: start + s, end: end + s };
  });
}
