// Loading what plays: the mix chunk rows and a playable address for the record, repairing a
// TRM's playback files once when no address can be found.
import { useEffect } from "react";
import { useRecordingChunks } from "@/features/playback";
import type { Transcript } from "@/api/records";
import type { ProofreaderStore } from "./proofreaderStore";
import { sameItems, useSlice } from "./slice";

export const AUDIO_LOAD_ERROR = "Could not load audio for playback. Try Rebuild TRM audio, restore files, or open a .qeb package.";
export const AUDIO_RETRY_ERROR =
  "Could not resolve playable audio. Restore the media at its saved path, re-import with library copy, or use a .qeb package.";

/** The record's fields the address depends on (not its words). */
const audioPathFields = (s: { transcript: Transcript | null }): unknown[] => {
  const t = s.transcript;
  return t ? [t.id, t.fileUrl, t.channelFiles, t.sourceFilePath] : [];
};

export function useAudioLoading(store: ProofreaderStore): void {
  const { id, deps, isSample, audio } = store;

  useEffect(() => {
    if (isSample) return;
    deps.api.getAudioChunks(id).then(
      (rows) => {
        if (store.isOpen()) audio.setChunks(Array.isArray(rows) ? rows : []);
      },
      () => {
        if (store.isOpen()) audio.setChunks([]);
      },
    );
  }, [store, deps, id, isSample, audio]);

  // A long recording (or a short raw AAC one) without stored chunks plays from chunks cut on demand.
  const transcript = useSlice(store.record, (s) => s.transcript);
  const hasStored = useSlice(audio.slice, (s) => s.storedMixChunks.length > 0);
  const onDemand = useRecordingChunks(isSample || hasStored ? null : transcript, deps.api);
  useEffect(() => {
    if (store.isOpen()) audio.setOnDemandChunks(onDemand.rows);
  }, [store, audio, onDemand.rows]);

  const paths = useSlice(store.record, audioPathFields, sameItems);
  const firstMixPath = useSlice(audio.slice, (s) => s.storedMixChunks[0]?.filePath);
  useEffect(() => {
    const transcript = store.record.get().transcript;
    if (!transcript) return;
    audio.slice.set({ audioError: null });
    const { sample, api } = deps;
    if (sample && isSample) {
      void Promise.resolve(sample.audioUrl()).then(
        (url) => store.isOpen() && audio.setRecordingSrc(url),
        () => store.isOpen() && audio.slice.set({ audioError: AUDIO_LOAD_ERROR }),
      );
      return;
    }
    let cancelled = false;
    void (async () => {
      let url = await deps.playableAudioUrl(transcript, firstMixPath).catch(() => null);
      if (!url) {
        try {
          const repair = await api.ensureTrmPlaybackAssets(id);
          if (repair?.repaired) {
            const again = await api.getTranscript(id);
            if (again && store.isOpen() && !cancelled) {
              store.replaceTranscript(again);
              url = await deps.playableAudioUrl(again, firstMixPath).catch(() => null);
            }
          }
        } catch (error) {
          console.warn("[qeb:fe] ensureTrmPlaybackAssets", error);
        }
      }
      if (!store.isOpen() || cancelled) return;
      audio.setRecordingSrc(url, AUDIO_LOAD_ERROR);
    })();
    return () => {
      cancelled = true;
    };
  }, [store, deps, id, isSample, audio, paths, firstMixPath]);
}

/** "Rebuild TRM / retry audio": repairs the TRM's playback files, reads the record again and
 *  looks for a playable address once more. */
export async function retryAudio(store: ProofreaderStore): Promise<void> {
  const { id, deps, audio } = store;
  const { api, sample } = deps;
  audio.slice.set({ audioError: null });
  if (sample && store.isSample) {
    audio.setRecordingSrc(await sample.audioUrl());
    return;
  }
  let record = store.record.get().transcript;
  try {
    const repair = await api.ensureTrmPlaybackAssets(id);
    if (repair?.repaired) {
      const again = await api.getTranscript(id);
      if (again && store.isOpen()) {
        store.replaceTranscript(again);
        record = again;
      }
    }
  } catch (error) {
    console.warn("[qeb:fe] ensureTrmPlaybackAssets", error);
  }
  try {
    record = (await api.getTranscript(id)) ?? record;
  } catch {
    /* keep the record we have */
  }
  const firstMixPath = audio.slice.get().storedMixChunks[0]?.filePath;
  const url = record ? await deps.playableAudioUrl(record, firstMixPath).catch(() => null) : null;
  if (!store.isOpen()) return;
  audio.setRecordingSrc(url, AUDIO_RETRY_ERROR);
}
