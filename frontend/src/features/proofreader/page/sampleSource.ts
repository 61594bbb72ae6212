// The built-in sample transcript as a source of the proofreader's loading.
import type { Transcript } from "@/api/records";
import { buildSampleTranscript, isSampleTranscriptId, sampleAudioUrl, sampleMixPeaks } from "@/domain/browserSample/browserSample";
import type { SampleSource } from "../store/sources";

let sampleBlobUrl: Promise<string> | null = null;

export const sampleSource: SampleSource = {
  isSample: isSampleTranscriptId,
  transcript: () => buildSampleTranscript() as unknown as Transcript,
  mixPeaks: () => sampleMixPeaks(),
  // The web view's media loader cannot read the page's own scheme; an in-memory copy plays.
  audioUrl: () =>
    (sampleBlobUrl ??= fetch(sampleAudioUrl())
      .then((r) => (r.ok ? r.blob() : Promise.reject(new Error(`sample audio: ${r.status}`))))
      .then((blob) => URL.createObjectURL(new Blob([blob], { type: "audio/mpeg" })))
      .catch((error) => {
        sampleBlobUrl = null;
        throw error;
      })),
};
