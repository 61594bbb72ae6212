// The page's notices and prompts, each reading only the fields it shows: the audio problem, the
// processing banner, the channel naming gate, the volume prompts, the recording start prompt and
// the insights drawer.
import { Loader2 } from "lucide-react";
import { useMemo, useState } from "react";
import { formatPlayheadTime } from "@/domain/words/wordDiagnostics";
import { isTrmPath } from "@/features/playback";
import { ChannelNamingGate, VolumeChangeNote, VolumeChangePrompt } from "../panels/ChannelNaming";
import { type InsightSelection, InsightsDrawer, parseRecordingTimeFromFilename, RecordingStartPrompt } from "@/features/review";
import { gatePassed, markGatePassed, needsChannelNaming } from "../state/channelNames";
import { readCurrentStep, readOvertalkRegions } from "../state/reviewData";
import { retryAudio } from "../store/useAudioLoading";
import { useChannelFiles } from "../store/usePeaksLoading";
import { useAudio, useChannels, useProofreaderStore, useRecordField, useReview, useTranscript } from "../store/hooks";
import type { Boost } from "./useBoost";

export function AudioUnavailable() {
  const store = useProofreaderStore();
  const audioError = useAudio((s) => s.audioError);
  if (!audioError) return null;
  return (
    <div role="alert" className="mx-3 mt-2 rounded border border-amber-500/40 bg-amber-500/10 p-3 text-sm">
      <p className="font-medium">Audio unavailable</p>
      <p>{audioError}</p>
      <button type="button" className="mt-2 rounded border border-border px-2 py-1" onClick={() => void retryAudio(store)}>
        Rebuild TRM / retry audio
      </button>
      <p className="mt-1 text-xs text-muted-foreground">Tip: export or share a self-contained .qeb package so paths and media stay together.</p>
    </div>
  );
}

export function ProcessingBanner() {
  const t = useTranscript();
  const currentStep = useMemo(() => readCurrentStep(t), [t]);
  const processing = Boolean(t.status) && !["COMPLETED", "ERROR"].includes((t.status ?? "").toUpperCase());
  const progress = typeof t.progressPercent === "number" && Number.isFinite(t.progressPercent) ? t.progressPercent : null;
  if (!processing) return null;
  return (
    <>
      <div className="sticky z-20 mt-2 rounded border border-sky-500/40 bg-sky-500/10 p-2 text-sm" style={{ top: "calc(var(--app-navbar-height, 0px) + 9rem)" }}>
        <div className="flex items-center gap-2">
          <Loader2 className="size-4 animate-spin" />
          <span>Current step: {currentStep ?? "Transcription in progress…"}</span>
          {progress !== null && <span className="ml-auto font-mono">{Math.round(progress)}%</span>}
        </div>
        {progress !== null && (
          <div className="mt-1 h-1 rounded bg-muted">
            <div className="h-1 rounded bg-sky-400" style={{ width: `${Math.min(100, Math.max(0, progress))}%` }} />
          </div>
        )}
      </div>
      <p className="mt-2 text-sm text-muted-foreground">
        Processing… transcript updates continuously. Waveforms may take a moment; if unavailable, you can still edit text.
        {currentStep ? ` (${currentStep})` : ""}
      </p>
    </>
  );
}

const sessionStore = () => (typeof window === "undefined" ? null : window.sessionStorage);

/** Asks for the channels' names once per transcript and browser session. */
export function ChannelGate() {
  const store = useProofreaderStore();
  const channelConfig = useChannels((s) => s.channelConfig);
  const channelFiles = useChannelFiles(store);
  const [passed, setPassed] = useState(() => gatePassed(sessionStore(), store.id));
  const pass = () => {
    markGatePassed(sessionStore(), store.id);
    setPassed(true);
  };
  const open = needsChannelNaming({
    hasChannelAudio: (channelFiles.channelPaths?.length ?? 0) > 0 || isTrmPath(channelFiles.allMixPath),
    passed,
    config: channelConfig,
  });
  return (
    <ChannelNamingGate
      open={open}
      channels={channelConfig}
      onApply={(next) => {
        store.channels.changeChannelConfig(next);
        pass();
      }}
      onSkip={pass}
    />
  );
}

/** What a saved volume change raises: a prompt (large change) or a note (small one). */
export function VolumeNotices({ boost }: { boost: Boost }) {
  const { channels } = useProofreaderStore();
  const prompt = useChannels((s) => s.volumePrompt);
  const note = useChannels((s) => s.volumeNote);
  return (
    <>
      <VolumeChangePrompt
        notice={prompt}
        onJustListening={() => channels.setVolumePrompt(null)}
        onRetranscribe={() => {
          channels.setVolumePrompt(null);
          if (prompt) void boost.run(prompt.channelIndex, prompt.gainPercent);
        }}
      />
      <VolumeChangeNote
        notice={note}
        onDismiss={() => channels.setVolumeNote(null)}
        onRetranscribe={() => {
          channels.setVolumeNote(null);
          if (note) void boost.run(note.channelIndex, note.gainPercent);
        }}
      />
    </>
  );
}

/** Offers the start time read from the file name, once per visit. */
export function RecordingStartOffer() {
  const { review } = useProofreaderStore();
  const filename = useRecordField((t) => t.filename);
  const scheduledStartAt = useReview((s) => s.scheduledStartAt);
  const recordingTime = useMemo(() => parseRecordingTimeFromFilename(filename), [filename]);
  const [answered, setAnswered] = useState(false);
  if (answered) return null;
  return (
    <RecordingStartPrompt
      parsedTime={recordingTime}
      currentStartTime={scheduledStartAt}
      onAccept={(iso) => {
        setAnswered(true);
        review.setScheduledStartAt(iso);
      }}
      onDismiss={() => setAnswered(true)}
    />
  );
}

export function InsightsSection({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  const { review } = useProofreaderStore();
  const checkpoints = useReview((s) => s.checkpoints);
  const scheduledStartAt = useReview((s) => s.scheduledStartAt);
  const t = useTranscript();
  const overtalkRegions = useMemo(() => readOvertalkRegions(t), [t]);
  // Nothing on this page adds waveform selections yet; the drawer lists and deletes them.
  const [selections, setSelections] = useState<InsightSelection[]>([]);
  const startMs = scheduledStartAt ? Date.parse(scheduledStartAt) : NaN;
  const audioTimeToLocalTime = (sec: number) => formatPlayheadTime(sec, Number.isFinite(startMs) ? startMs : null);
  return (
    <InsightsDrawer
      open={open}
      onToggle={onToggle}
      showTrigger={false}
      checkpoints={checkpoints}
      onCheckpointsChange={review.setCheckpoints}
      selections={selections}
      onSelectionsChange={setSelections}
      overtalkRegions={overtalkRegions}
      audioTimeToLocalTime={audioTimeToLocalTime}
    />
  );
}
