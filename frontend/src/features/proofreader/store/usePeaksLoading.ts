// Loading the waveform peaks: the mix's (stored ones when they still fit the audio, else computed
// and stored) and every channel's (computed at most once per channel-file set and visit, so a
// file that never decodes cannot keep the back end decoding in a loop).
import { errorText } from "@qeb/pipeline/errors";
import { useEffect, useMemo, useRef } from "react";
import type { Transcript, WaveformPeaksDto } from "@/api/records";
import { channelFilesSignature, isUsablePeaks, readChannelFiles, toPeaksDisplay } from "../state/reviewData";
import type { ProofreaderDeps, ProofreaderStore } from "./proofreaderStore";
import { sameItems, useSlice } from "./slice";

export const WAVEFORM_ERROR = "Waveform unavailable for this file format";
/** Stored peaks whose length differs from the chunks' by more than this are computed anew. */
const STALE_DURATION_SEC = 1.5;

function sessionGet(session: ProofreaderDeps["session"], key: string): string | null {
  try {
    return session?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function sessionSet(session: ProofreaderDeps["session"], key: string, value: string): void {
  try {
    session?.setItem(key, value);
  } catch {
    /* a full or refused session store only costs a recomputation */
  }
}

const sourceFields = (s: { transcript: Transcript | null }): unknown[] => {
  const t = s.transcript;
  return t ? [t.channelFiles, t.fileUrl, t.sourceFilePath] : [];
};

/** The record's channel files, read again only when their fields change. */
export function useChannelFiles(store: ProofreaderStore) {
  const [channelFilesJson, fileUrl] = useSlice(store.record, (s) => [s.transcript?.channelFiles, s.transcript?.fileUrl], sameItems);
  return useMemo(() => {
    const t = store.record.get().transcript;
    return t ? readChannelFiles(t) : {};
  }, [store, channelFilesJson, fileUrl]); // eslint-disable-line react-hooks/exhaustive-deps
}

export function usePeaksLoading(store: ProofreaderStore): void {
  const { id, deps, isSample, audio } = store;
  const { api } = deps;
  const sources = useSlice(store.record, sourceFields, sameItems);
  const channelFiles = useChannelFiles(store);
  // Peaks come from the stored chunks or the file, also while chunks cut on demand play.
  const mixChunks = useSlice(audio.slice, (s) => s.storedMixChunks);
  const chunkTotalDurationSec = useSlice(audio.slice, (s) => s.storedChunkTotalDurationSec);
  const waveformRetry = useSlice(audio.slice, (s) => s.waveformRetry);
  const mixChunkSignature = useMemo(() => mixChunks.map((c) => c.filePath).join("|"), [mixChunks]);

  // Mix peaks.
  useEffect(() => {
    const transcript = store.record.get().transcript;
    if (!transcript) return;
    const setMixPeaks = (peaks: WaveformPeaksDto | null) => audio.slice.set({ mixPeaks: peaks ? toPeaksDisplay(peaks) : null });
    const fail = (text: string) => audio.slice.set({ waveformError: text, mixPeaks: null });
    audio.slice.set({ waveformError: null });
    if (deps.sample && isSample) {
      setMixPeaks(deps.sample.mixPeaks());
      return;
    }
    let cancelled = false;
    const gone = () => cancelled || !store.isOpen();
    const key = `qeb_proof_mix_wave_paths_${id}`;
    void (async () => {
      try {
        const stored = await api.getWaveformPeaks(id);
        if (gone()) return;
        if (mixChunks.length > 0) {
          const matches = sessionGet(deps.session, key) === mixChunkSignature && isUsablePeaks(stored);
          const stale = !matches || (chunkTotalDurationSec > 0 && Math.abs(chunkTotalDurationSec - (stored?.duration ?? 0)) > STALE_DURATION_SEC);
          if (isUsablePeaks(stored) && !stale) return setMixPeaks(stored);
          const label = `[qeb:waveform][fe] computeStitchedWaveformPeaksForMixChunks:${id}`;
          console.time(label);
          const paths = mixChunks.map((c) => c.filePath).filter((p) => p);
          const peaks = await api.computeStitchedWaveformPeaksForMixChunks(paths, 0, 500).finally(() => console.timeEnd(label));
          if (gone()) return;
          if (peaks && Array.isArray(peaks.min) && peaks.min.length > 0) {
            setMixPeaks(peaks);
            try {
              await api.saveWaveformPeaks(id, peaks);
              sessionSet(deps.session, key, mixChunkSignature);
            } catch (error) {
              console.warn("[qeb:fe] Failed to persist stitched chunk waveform peaks", error);
            }
          }
          return;
        }
        if (isUsablePeaks(stored) && (chunkTotalDurationSec === 0 || Math.abs(stored.duration - chunkTotalDurationSec) <= STALE_DURATION_SEC))
          return setMixPeaks(stored);
        const path = deps.peakSourcePath(transcript);
        if (!path) return setMixPeaks(null);
        const label = `[qeb:waveform][fe] computeAndSaveWaveformPeaks:${id}`;
        console.time(label);
        try {
          const peaks = await api.computeAndSaveWaveformPeaks(id, path, 4000).finally(() => console.timeEnd(label));
          if (gone()) return;
          setMixPeaks(isUsablePeaks(peaks) ? peaks : null);
        } catch (error) {
          if (gone()) return;
          const text = errorText(error);
          fail(text.includes("AVI") || text.includes("not supported") ? text : WAVEFORM_ERROR);
        }
      } catch {
        if (!gone()) fail(WAVEFORM_ERROR);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [store, deps, api, id, isSample, audio, sources, channelFiles.allMixPath, mixChunkSignature, waveformRetry, chunkTotalDurationSec]); // eslint-disable-line react-hooks/exhaustive-deps

  // Channel peaks.
  const tried = useRef(new Set<string>());
  const channelPaths = channelFiles.channelPaths ?? [];
  const filesSignature = channelFilesSignature(channelFiles);
  const [recordId, channelPeaksJson] = useSlice(store.record, (s) => [s.transcript?.id, s.transcript?.channelPeaksJson], sameItems);
  const busy = useSlice(audio.slice, (s) => s.channelPeaksBusy);
  useEffect(() => {
    if (recordId === undefined || isSample || channelPaths.length === 0 || busy) return;
    const key = `qeb_proof_ch_peaks_paths_${id}`;
    let complete = false;
    try {
      const parsed = channelPeaksJson ? JSON.parse(channelPeaksJson) : null;
      complete = parsed !== null && typeof parsed === "object" && Object.keys(parsed).length >= channelPaths.length;
    } catch {
      complete = false;
    }
    const matches = Boolean(channelPeaksJson) && sessionGet(deps.session, key) === filesSignature;
    if (complete && matches) return;
    if (tried.current.has(filesSignature)) return;
    tried.current.add(filesSignature);
    audio.slice.set({ channelPeaksBusy: true });
    void (async () => {
      try {
        await api.computeAndSaveAllChannelPeaks(id, channelPaths, 1500);
        if (!store.isOpen()) return;
        const record = await api.getTranscript(id);
        if (!store.isOpen()) return;
        if (record) store.replaceTranscript(record);
        sessionSet(deps.session, key, filesSignature);
      } catch (error) {
        console.warn("Channel peaks compute failed:", error);
      } finally {
        if (store.isOpen()) audio.slice.set({ channelPeaksBusy: false });
      }
    })();
  }, [recordId, channelPeaksJson, filesSignature, busy]); // eslint-disable-line react-hooks/exhaustive-deps
}
