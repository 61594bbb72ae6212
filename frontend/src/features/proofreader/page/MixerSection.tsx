// The sticky mixer with the control bar inside it: playback, the waveforms, the channel faders
// and the save status line. It reads the channels, a few fields of the audio and of the words.
// What changes while the reviewer works (the playing chunk's address, the save status) is read
// by the control bar alone: a move into another chunk or a save re-renders no fader, lane or
// channel list.
import { type RefObject, useCallback, useMemo, useRef, useState } from "react";
import {
  type ControlBarPassThrough,
  type MixerControlBarProps,
  type PeakDiagnosticsReport,
  readChannelPeaks as readPeakArrays,
  StickyMixerBar,
  useAudioSyncActions,
} from "@/features/playback";
import { ProofreaderControlBar } from "../controls/ProofreaderControlBar";
import { readChannelConfig, readChannelPeaks, readChannelVolumeSeries } from "../state/reviewData";
import { type SmartState, smartChannelStep, type TimeRange } from "../state/wordListOps";
import { useAudio, useChannels, useProofreaderStore, useReview, useTranscript, useWordsState } from "../store/hooks";
import { useChannelFiles } from "../store/usePeaksLoading";
import { saveStatusLine } from "../store/wordsStore";
import { rangePreviewSrc } from "../store/audioStore";
import { playNextChunk } from "./chunks";
import { lastWordEndOf, positiveMax, useFirstWordsByChannel, useVolumeHintDuration } from "./derived";
import { usePreference } from "./preferences";

export interface MixerSectionProps {
  mixerExpanded: boolean;
  onMixerExpandedChange: (open: boolean) => void;
  commandPaletteOpen: boolean;
  onWaveformDebug: (report: PeakDiagnosticsReport | null) => void;
  /** Filled in place with the mixer's levels (about 20 times a second); the editor reads it. */
  channelLevels: number[];
  listenTrail: boolean;
  onListenTrailToggle: () => void;
  onRetranscribe: (range: TimeRange) => void;
}

export function MixerSection(props: MixerSectionProps) {
  const store = useProofreaderStore();
  const { audio, channels, words } = store;
  const t = useTranscript();
  const channelConfig = useChannels((s) => s.channelConfig);
  const audioChunks = useAudio((s) => s.audioChunks);
  const chunked = useAudio((s) => s.mixChunks.length > 0);
  const chunkTotalDurationSec = useAudio((s) => s.chunkTotalDurationSec);
  const mixPeaks = useAudio((s) => s.mixPeaks);
  const lastWordEnd = useWordsState(lastWordEndOf);
  const volumeHintDurationSec = useVolumeHintDuration();
  const firstWordsByChannel = useFirstWordsByChannel();
  const channelFiles = useChannelFiles(store);
  const [playbackRate, setPlaybackRate] = useState(1);
  const [smartChannels] = usePreference("smartChannels");
  const smart = useRef<SmartState>({ streakMs: 0, lastMoveAt: 0 });

  const channelPeaks = useMemo(() => readChannelPeaks(t), [t.channelPeaksJson]); // eslint-disable-line react-hooks/exhaustive-deps
  const channelPeakArrays = useMemo(() => readPeakArrays(t.channelPeaksJson), [t.channelPeaksJson]);
  const storedChannelConfig = useMemo(() => readChannelConfig(t.channelConfig), [t.channelConfig]);
  // The mixer builds its channel list from this and reports it. The record's copy is stale once
  // the page changed the configuration (automatic labels, the naming gate): rebuilt from it, the
  // list would put the old labels back and rename the words to them.
  const initialChannelConfig = channelConfig.length > 0 ? channelConfig : storedChannelConfig;
  const volumeSeries = useMemo(() => readChannelVolumeSeries(t), [t]);
  const mixPeaksDto = useMemo(
    () => (mixPeaks ? { bins: mixPeaks.min.length, duration: mixPeaks.duration, min: mixPeaks.min as unknown as number[], max: mixPeaks.max as unknown as number[] } : null),
    [mixPeaks],
  );
  const barDuration = positiveMax([
    chunkTotalDurationSec,
    t.duration,
    mixPeaks?.duration,
    ...Object.values(channelPeaks ?? {}).map((p) => p?.duration),
    lastWordEnd,
  ]);
  const { channelLevels } = props;
  const onChannelLevels = useCallback(
    (levels: number[], at: { globalTime: number; playing: boolean }) => {
      channelLevels.length = levels.length;
      for (let i = 0; i < levels.length; i++) channelLevels[i] = levels[i]!;
      const step = smartChannelStep(smart.current, {
        enabledPref: smartChannels,
        playing: at.playing,
        levels,
        config: channels.current(),
        // Read many times a second: the list as it is, the gathered heard marks not put on it.
        words: words.peek(),
        globalTime: at.globalTime,
        now: Date.now(),
      });
      smart.current = step.state;
      if (step.words) void words.saveWords(step.words);
    },
    [channelLevels, channels, words, smartChannels],
  );
  const totalDurationSec = chunkTotalDurationSec > 0 ? chunkTotalDurationSec : undefined;
  const audioRef = useMemo(() => ({ get current() { return audio.element() as HTMLAudioElement | null; } }), [audio]);

  return (
    <StickyMixerBar
      duration={barDuration ?? 0}
      channelConfig={channelConfig}
      onChannelConfigChange={channels.changeChannelConfig}
      channelFiles={channelFiles}
      channelPeaks={channelPeakArrays}
      peaks={mixPeaksDto}
      firstWordsByChannel={firstWordsByChannel}
      transcript={t}
      initialChannelConfig={initialChannelConfig}
      audioChunks={audioChunks.length > 0 ? audioChunks : null}
      audioRef={audioRef as RefObject<HTMLAudioElement | null>}
      timeOffset={0}
      mixerExpanded={props.mixerExpanded}
      onMixerExpandedChange={props.onMixerExpandedChange}
      commandPaletteOpen={props.commandPaletteOpen}
      onCompositeWaveformDebug={props.onWaveformDebug}
      onChannelLevelsChange={onChannelLevels}
      onChannelVolumeCommit={channels.commitVolume}
      channelVolumeSeries={volumeSeries}
      volumeHintDurationSec={barDuration ?? volumeHintDurationSec}
      filename={t.filename}
      playbackRate={playbackRate}
      onPlaybackRateChange={setPlaybackRate}
      totalDurationSec={totalDurationSec}
      renderControlBar={(bar) => (
        <ControlBar
          bar={bar}
          duration={barDuration}
          chunked={chunked}
          totalDurationSec={totalDurationSec}
          onRetranscribeSelection={props.onRetranscribe}
          listenTrailEnabled={props.listenTrail}
          onListenTrailToggle={props.onListenTrailToggle}
        />
      )}
    />
  );
}

/** The control bar with what it alone reads: the element's address, the preview's, the save
 *  status and the recording's start. */
function ControlBar(p: {
  bar: MixerControlBarProps & ControlBarPassThrough;
  duration: number | null | undefined;
  chunked: boolean;
  totalDurationSec: number | undefined;
  onRetranscribeSelection: (range: TimeRange) => void;
  listenTrailEnabled: boolean;
  onListenTrailToggle: () => void;
}) {
  const store = useProofreaderStore();
  const { audio, review } = store;
  const sync = useAudioSyncActions();
  const audioSrc = useAudio((s) => s.audioSrc);
  const previewSrc = useAudio(rangePreviewSrc);
  const saveStatus = useWordsState((s) => s.saveStatus);
  const lastSavedAt = useWordsState((s) => s.lastSavedAt);
  const scheduledStartAt = useReview((s) => s.scheduledStartAt);
  // One handler for the bar's life: the element's listeners are not set up again on each render.
  const endedChunk = useCallback(() => playNextChunk(store, sync), [store, sync]);
  return (
    <ProofreaderControlBar
      {...p.bar}
      audioSrc={audioSrc}
      previewSrc={previewSrc}
      onAudioRef={audio.setAudioElement}
      scheduledStartAt={scheduledStartAt}
      onScheduledStartChange={review.setScheduledStartAt}
      duration={p.duration}
      timeOffset={p.chunked ? p.bar.timeOffset : undefined}
      onEndedChunk={p.chunked ? endedChunk : undefined}
      totalDurationSec={p.totalDurationSec}
      onBeforePlay={audio.takeResumePoint}
      onRetranscribeSelection={p.onRetranscribeSelection}
      listenTrailEnabled={p.listenTrailEnabled}
      onListenTrailToggle={p.onListenTrailToggle}
      transcriptSaveStatusLine={saveStatusLine(saveStatus, lastSavedAt)}
    />
  );
}
