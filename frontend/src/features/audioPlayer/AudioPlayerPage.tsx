// The listen-only page of one transcript's audio: the channel files player for a split
// recording, the recorder-file player for a TRM file, else the single-file player with the
// stored mix waveform; around them the insights drawer, a TRM file's facts and the offer of a
// recording start found in the file name. Three loads (record, mix peaks, channel peaks) run independently; each
// drops its result when the page has moved on to another id meanwhile.

import { useCallback, useMemo, useRef, useState } from "react";
import { Link, useParams } from "react-router";
import { useDesktopApi } from "@/api/NativeContext";
import type { Transcript } from "@/api/records";
import { recordingPath } from "@/domain/audioFiles/fileInfo";
import { AudioSyncProvider, isTrmPath } from "@/features/playback";
import { type InsightSelection, InsightsDrawer, parseRecordingTimeFromFilename, RecordingStartPrompt, TrmHintCard, TrmInfoPanel } from "@/features/review";
import { AudioFormatBadge } from "@/features/runner";
import { ChannelFilesPlayer, type ChannelConfig } from "./ChannelFilesPlayer";
import { newCheckpointId, serializeCheckpoints, type PlayerCheckpoint } from "./checkpoints";
import { isListenOnly } from "./playerRecord";
import { SingleFilePlayer } from "./SingleFilePlayer";
import { formatPlayheadTime, parseIsoMillis } from "@/domain/words/wordDiagnostics";
import { TrmPlayer } from "./TrmPlayer";
import { useAudioPlayerRecord } from "./useAudioPlayerRecord";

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
  const { transcript, loading, error, audioUrl, peaks, fileUrl, channelFiles, hasChannels, channelPeaks, hasWords, checkpoints, setCheckpoints, recordingStart, setRecordingStart } =
    useAudioPlayerRecord(id);
  // The playhead, for the insights drawer's labels. A ref: the players re-render themselves from
  // the playback state, and the whole page redrawn on every frame would only cost time.
  const currentTime = useRef(0);
  const setCurrentTime = useCallback((t: number) => void (currentTime.current = t), []);
  const [insightsOpen, setInsightsOpen] = useState(false);
  const [selections, setSelections] = useState<InsightSelection[]>([]);
  const [channelConfig, setChannelConfig] = useState<ChannelConfig | null>(null);
  const [startPromptDismissed, setStartPromptDismissed] = useState(false);
  const foundStart = useMemo(() => parseRecordingTimeFromFilename(transcript?.filename), [transcript?.filename]);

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
  return (
    <>
      {/* Its jumps go through the shared playback state, which moves whichever player's element. */}
      <InsightsDrawer
        open={insightsOpen}
        onToggle={() => setInsightsOpen((o) => !o)}
        showTrigger={false}
        checkpoints={checkpoints}
        onCheckpointsChange={persistCheckpoints}
        selections={selections}
        onSelectionsChange={setSelections}
        audioTimeToLocalTime={audioTimeLabel}
      />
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
          {isTrm && <TrmHintCard filepath={fileUrl} />}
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
          {isTrm && <TrmInfoPanel trmFilePath={fileUrl} />}
          <AudioInfo transcript={transcript} listenOnly={listenOnly} hasWords={hasWords} />
        </div>
      </div>
      {foundStart.detected && !startPromptDismissed && (
        <RecordingStartPrompt
          parsedTime={foundStart}
          currentStartTime={recordingStart}
          onAccept={(iso) => {
            setStart(iso);
            setStartPromptDismissed(true);
          }}
          onDismiss={() => setStartPromptDismissed(true)}
        />
      )}
    </>
  );
}

/** The record's status, length and creation time, and where its words are (or how to get some). */
function AudioInfo({ transcript, listenOnly, hasWords }: { transcript: Transcript; listenOnly: boolean; hasWords: boolean }) {
  const created = Date.parse(transcript.createdAt);
  return (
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
  );
}
