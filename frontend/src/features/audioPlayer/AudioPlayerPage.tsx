// The listen-only page of one transcript's audio: the channel files player for a split
// recording, the recorder-file player for a TRM file, else the single-file player with the
// stored mix waveform. Three loads (record, mix peaks, channel peaks) run independently; each
// drops its result when the page has moved on to another id meanwhile.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Link, useParams } from "react-router";
import { useDesktopApi, useFileUrls } from "@/api/NativeContext";
import type { Transcript } from "@/api/records";
import { isTrmTranscript, recordingPath } from "@/domain/audioFiles/fileInfo";
import { isUsableStoredPeaks, parseChannelFiles, toPeakArrays } from "@/domain/pipelineProgress/pipelineProgress";
import { readStoredWords } from "@/domain/words/storedWords";
import { AudioSyncProvider, isTrmPath, readChannelFiles } from "@/features/playback";
import { AudioFormatBadge } from "@/features/runner";
import { ChannelFilesPlayer, type ChannelConfig, type ChannelPeaksRecord } from "./ChannelFilesPlayer";
import { newCheckpointId, parseCheckpoints, serializeCheckpoints, type PlayerCheckpoint } from "./checkpoints";
import { SingleFilePlayer, type PeaksData } from "./SingleFilePlayer";
import { formatPlayheadTime, parseIsoMillis } from "@/domain/words/wordDiagnostics";
import { TrmPlayer } from "./TrmPlayer";

export const CHANNEL_PEAK_BINS = 1500;
export const MIX_PEAK_BINS = 4000;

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

export function AudioPlayerPage() {
  const { id = "" } = useParams();
  // A new id is a new visit: fresh playback state and players.
  return (
    <div data-page="audio-player">
      <AudioSyncProvider key={id}>
        <AudioPlayerView id={id} />
      </AudioSyncProvider>
    </div>
  );
}

function AudioPlayerView({ id }: { id: string }) {
  const api = useDesktopApi();
  const files = useFileUrls();
  const [transcript, setTranscript] = useState<Transcript | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [audioUrl, setAudioUrl] = useState<string | null>(null);
  const [peaks, setPeaks] = useState<PeaksData | null>(null);
  // The playhead, for the insights drawer's labels. A ref: the players re-render themselves from
  // the playback state, and the whole page redrawn on every frame would only cost time.
  const currentTime = useRef(0);
  const setCurrentTime = useCallback((t: number) => void (currentTime.current = t), []);
  const [checkpoints, setCheckpoints] = useState<PlayerCheckpoint[]>([]);
  const [recordingStart, setRecordingStart] = useState<string | null>(null);
  const [insightsOpen, setInsightsOpen] = useState(false);
  const [channelConfig, setChannelConfig] = useState<ChannelConfig | null>(null);
  const trmAudio = useRef<HTMLAudioElement | null>(null);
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

  const persistCheckpoints = useCallback(
    (next: PlayerCheckpoint[]) => {
      setCheckpoints(next);
      if (!transcript) return;
      api.updateTranscriptReviewMetadata(transcript.id, { checkpointsJson: serializeCheckpoints(next) }).catch((e: unknown) => console.error("Failed to persist checkpoints", e));
    },
    [api, transcript],
  );
  const addCheckpoint = (time: number, note?: string) => {
    const cp: PlayerCheckpoint = note ? { id: newCheckpointId(), time, note } : { id: newCheckpointId(), time };
    persistCheckpoints([...checkpoints, cp].sort((a, b) => a.time - b.time));
  };
  const setStart = (iso: string | null) => {
    setRecordingStart(iso);
    if (!transcript) return;
    api.updateTranscriptReviewMetadata(transcript.id, { scheduledStartAt: iso }).catch((e: unknown) => console.error("Failed to persist scheduledStartAt", e));
  };
  void setStart; // used by the recording-start prompt once it is mounted here
  const base = parseIsoMillis(recordingStart);
  const audioTimeLabel = useCallback((t: number) => formatPlayheadTime(t, base), [base]);

  if (loading) {
    return (
      <div className="flex min-h-full flex-col items-center justify-center gap-3 bg-gray-900 p-16 text-gray-200" data-audio-player-loading>
        <div className="h-10 w-10 animate-spin rounded-full border-4 border-gray-600 border-t-blue-500" />
        <div>Loading audio…</div>
      </div>
    );
  }
  if (!transcript || error) {
    return (
      <div className="min-h-full bg-gray-900 p-16 text-gray-200" data-audio-player-error>
        <h1 className="text-2xl font-semibold">Error</h1>
        <p className="mt-2 text-red-300">{error ?? "Audio file not found"}</p>
        <Link to="/transcripts" className="mt-4 inline-block text-blue-400 underline">
          Back to List
        </Link>
      </div>
    );
  }

  const isTrm = isTrmPath(fileUrl);
  const listenOnly = isListenOnly(transcript, hasWords);
  const duration = transcript.duration ?? undefined;
  const created = Date.parse(transcript.createdAt);
  return (
    <>
      {/* Slot: the insights drawer (checkpoints, selections, audio-time label; its jumps move trmAudio). */}
      {insightsOpen && <div data-slot="insights-drawer" hidden />}
      <div className="min-h-full bg-gray-900 px-4 pt-16 pb-8 text-gray-100" data-audio-player>
        <div className="mx-auto max-w-6xl space-y-6">
          <header className="flex items-center gap-3">
            <h1 className="truncate text-2xl font-semibold">{transcript.filename || "Audio Player"}</h1>
            <AudioFormatBadge filepath={recordingPath(transcript)} size="md" />
            <div className="ml-auto flex items-center gap-3">
              <button type="button" className="rounded bg-gray-700 px-3 py-1.5 text-sm hover:bg-gray-600" onClick={() => setInsightsOpen((o) => !o)}>
                {insightsOpen ? "Hide Insights" : "Show Insights"}
              </button>
              <Link to="/transcripts" className="text-sm text-blue-400 hover:underline">
                Back to List
              </Link>
            </div>
          </header>
          {/* Slot: the TRM hint card. */}
          {isTrm && <div data-slot="trm-hint-card" hidden />}
          {hasChannels ? (
            <ChannelFilesPlayer
              channelFiles={channelFiles}
              channelConfig={channelConfig}
              currentTime={0}
              onTimeChange={setCurrentTime}
              duration={duration}
              channelPeaks={channelPeaks}
              onConfigChange={setChannelConfig}
            />
          ) : isTrm && fileUrl ? (
            <TrmPlayer
              trmFilePath={fileUrl}
              currentTime={0}
              onTimeChange={setCurrentTime}
              onDuration={() => {}}
              onAudioRef={(el) => (trmAudio.current = el)}
              duration={duration}
            />
          ) : audioUrl ? (
            <SingleFilePlayer
              audioSrc={audioUrl}
              sourcePath={fileUrl}
              peaks={peaks}
              duration={duration}
              checkpoints={checkpoints}
              onAddCheckpoint={addCheckpoint}
              onTranscribeSelection={() => window.alert("To transcribe this audio, go back and process it with a transcription recipe")}
              audioTimeToLocalTime={audioTimeLabel}
            />
          ) : null}
          {/* Slot: the TRM information panel. */}
          {isTrm && <div data-slot="trm-info-panel" hidden />}
          <section className="rounded-lg bg-gray-800 p-4 text-sm" data-audio-info>
            <h2 className="mb-2 text-lg font-semibold">Audio Information</h2>
            <div>
              <span className="text-gray-400">Status:</span> {transcript.status || "AUDIO_ONLY"}
            </div>
            {typeof transcript.duration === "number" && transcript.duration > 0 && (
              <div>
                <span className="text-gray-400">Duration:</span> {Math.floor(transcript.duration / 60)}m {Math.floor(transcript.duration % 60)}s
              </div>
            )}
            <div>
              <span className="text-gray-400">Created:</span> {Number.isFinite(created) ? new Date(created).toLocaleString() : "Unknown"}
            </div>
            {listenOnly ? (
              <>
                <hr className="my-3 border-gray-700" />
                <p className="text-gray-300">This audio file is in listen-only mode. To generate a transcript, you can:</p>
                <Link to="/transcripts" className="mt-1 inline-block text-blue-400 underline">
                  Upload a new copy with transcription enabled
                </Link>
              </>
            ) : (
              hasWords && (
                <>
                  <hr className="my-3 border-gray-700" />
                  <Link to={`/transcripts/${encodeURIComponent(transcript.id)}`} className="inline-block text-blue-400 underline">
                    Open the transcript
                  </Link>
                </>
              )
            )}
          </section>
        </div>
      </div>
      {/* Slot: the recording-start prompt (a time found in the file name; accepting calls setStart). */}
    </>
  );
}
