// The audio player page's loads, each independent and each dropping its result when the page has
// moved on to another id meanwhile: the record (with its checkpoints and recording start), the
// playable URL, the mix peaks (stored, else computed once and stored), and missing channel peaks
// (computed once a visit, then the record read again).

import { useEffect, useMemo, useRef, useState } from "react";
import { useDesktopApi, useFileUrls } from "@/api/NativeContext";
import type { Transcript } from "@/api/records";
import { isUsableStoredPeaks, parseChannelFiles, toPeakArrays } from "@/domain/pipelineProgress/pipelineProgress";
import { readChannelFiles } from "@/features/playback";
import { parseCheckpoints, type PlayerCheckpoint } from "./checkpoints";
import { hasTranscriptWords, parseChannelPeaks, recordedChannelPaths } from "./playerRecord";
import type { PeaksData } from "./SingleFilePlayer";

export const CHANNEL_PEAK_BINS = 1500;
export const MIX_PEAK_BINS = 4000;

export function useAudioPlayerRecord(id: string) {
  const api = useDesktopApi();
  const files = useFileUrls();
  const [transcript, setTranscript] = useState<Transcript | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [audioUrl, setAudioUrl] = useState<string | null>(null);
  const [peaks, setPeaks] = useState<PeaksData | null>(null);
  const [checkpoints, setCheckpoints] = useState<PlayerCheckpoint[]>([]);
  const [recordingStart, setRecordingStart] = useState<string | null>(null);
  const currentId = useRef(id);
  currentId.current = id;

  useEffect(() => {
    let live = true;
    setLoading(true);
    setError(null);
    (async () => {
      try {
        const t = await api.getTranscript(id);
        if (!live) return;
        if (!t) {
          setTranscript(null);
          setError("Audio file not found");
          return;
        }
        setTranscript(t);
        setCheckpoints(parseCheckpoints(t.checkpointsJson));
        setRecordingStart(t.scheduledStartAt ?? null);
      } catch (e) {
        if (!live) return;
        console.error("Failed to load audio file", e);
        setError("Failed to load audio file");
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [api, id]);

  const fileUrl = transcript?.fileUrl ?? null;
  useEffect(() => {
    setAudioUrl(null);
    if (!fileUrl) return;
    let live = true;
    files.filePathToUrl(fileUrl).then(
      (u) => live && setAudioUrl(u),
      (e: unknown) => console.error("Failed to resolve audio url", e),
    );
    return () => {
      live = false;
    };
  }, [files, fileUrl]);

  // Mix peaks: stored ones, else computed once from the transcript's peak source and stored.
  useEffect(() => {
    if (!transcript) return;
    let live = true;
    (async () => {
      try {
        const stored = await api.getWaveformPeaks(transcript.id);
        if (!live) return;
        if (isUsableStoredPeaks(stored)) return setPeaks(toPeakArrays(stored!));
        const source = parseChannelFiles(transcript);
        if (!source) return setPeaks(null);
        try {
          const made = await api.computeAndSaveWaveformPeaks(transcript.id, source, MIX_PEAK_BINS);
          if (live) setPeaks(isUsableStoredPeaks(made) ? toPeakArrays(made) : null);
        } catch (e) {
          if (live) console.error("Failed to compute waveform peaks", e);
        }
      } catch (e) {
        if (live) console.error("Failed to load waveform peaks", e);
      }
    })();
    return () => {
      live = false;
    };
  }, [api, transcript]);

  const channelFiles = useMemo(() => {
    const files = readChannelFiles(transcript?.channelFiles);
    if (!transcript || !files.channelPaths) return files;
    return { ...files, channelPaths: [...recordedChannelPaths(transcript, files.channelPaths)] };
  }, [transcript]);
  const channelPaths = channelFiles.channelPaths ?? [];
  const hasChannels = channelPaths.length > 0;
  const channelPeaks = useMemo(() => parseChannelPeaks(transcript?.channelPeaksJson), [transcript?.channelPeaksJson]);

  // Missing channel peaks are computed once a visit: a channel the native side cannot read
  // keeps its empty row instead of starting the work again on every refresh.
  const channelPeaksTried = useRef(false);
  useEffect(() => {
    if (!transcript || !hasChannels || channelPeaksTried.current) return;
    if (channelPeaks && Object.keys(channelPeaks).length >= channelPaths.length) return;
    channelPeaksTried.current = true;
    const forId = transcript.id;
    (async () => {
      try {
        await api.computeAndSaveAllChannelPeaks(forId, channelPaths, CHANNEL_PEAK_BINS);
        const fresh = await api.getTranscript(forId);
        if (fresh && currentId.current === forId) setTranscript(fresh);
      } catch (e) {
        console.error("Channel peaks compute failed:", e);
      }
    })();
  }, [api, transcript, hasChannels, channelPeaks, channelPaths]);

  // Parsed once a record: the page re-renders with playback.
  const hasWords = useMemo(() => (transcript ? hasTranscriptWords(transcript) : false), [transcript]);

  return { transcript, loading, error, audioUrl, peaks, fileUrl, channelFiles, hasChannels, channelPeaks, hasWords, checkpoints, setCheckpoints, recordingStart, setRecordingStart };
}
