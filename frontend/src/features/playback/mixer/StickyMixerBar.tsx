// The strip that stays at the top of the proofreader: the control bar, and for multi-channel
// recordings a fader and an on/off button per channel and the collapsible "Mixer" section with
// the multi-channel controller. It prepares what the waveform views need (the composite's layers,
// fetching peaks of channels that have none stored; the peak diagnostics; the saved levels at the
// playhead; the current chunk's time offset) and owns the transport keys outside text fields.
// A move into another time chunk changes only the control bar's offset: the control bar alone
// re-renders with it, and the faders and the channel controller (memoized, on stable properties)
// skip the renders of the bar that do not concern them.

import { memo, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import type { AudioChunkRow, WaveformPeaksDto } from "@/api/records";
import { usePublishedLength } from "@/shared/layout/usePublishedLength";
import { useAudioSyncSelector, useAudioSyncStore } from "../audioSync";
import {
  type ChannelConfigEntry,
  type ChannelFiles,
  type ChannelPeakArrays,
  type ChannelVolumeSeries,
} from "../channelConfig";
import { buildChunkTimeline, mixChunkOffsetAt, type ChunkTimeline } from "../chunkTimeline";
import { MultiChannel, type FirstWords, type MultiChannelTranscript } from "../MultiChannel";
import type { PeakDiagnosticsReport } from "../waveform/peakDiagnostics";
import type { ChannelPeakLayer } from "../waveform/waveformMath";
import {
  adjustEnabledVolumes,
  adjustSelectedVolume,
  controlBarFilePath,
  isMultiChannel,
  levelBasis,
  selectedChannel,
} from "./mixerModel";
import { useLevelReports, useSavedLevels } from "./mixerLevels";
import { useMixerPeaks } from "./useMixerPeaks";
import { FaderStrip as FaderStripView } from "./FaderStrip";
import { useTransportKeys } from "./useTransportKeys";

const FaderStrip = memo(FaderStripView);
const ChannelController = memo(MultiChannel);

export const STICKY_HEIGHT_VAR = "--proofreader-sticky-height";
const CONTROLS_HEIGHT_VAR = "--proofreader-controls-height";
// The open Mixer scrolls inside itself rather than push the transcript out of a short window: it
// takes at most what the window has left under the top bar and the controls, less room for the
// Mixer's own header and a few lines of the transcript (and never less than a lane or two).
const MIXER_MAX_HEIGHT = `max(7rem, min(520px, 100vh - var(--app-navbar-height, 0px) - var(${CONTROLS_HEIGHT_VAR}, 0px) - 15rem))`;

/** What the bar hands to the control bar besides the forwarded properties. */
export interface MixerControlBarProps {
  compact: boolean;
  duration: number;
  durationHint: number;
  peaks: WaveformPeaksDto | null;
  filePath: string | null;
  channelPeakLayers: ChannelPeakLayer[] | null;
  onToggleCompositeWaveformLayer?: (channelIndex: number) => void;
  timeOffset: number;
  selectedChannelLabel?: string;
  onAdjustSelectedChannelVolume?: (delta: number) => void;
  onAdjustEnabledChannelsVolume?: (delta: number) => void;
  persistedChannelLevels: number[] | null;
}

export interface StickyMixerTranscript extends MultiChannelTranscript {
  filename?: string | null;
  sourceFilePath?: string | null;
}

export interface StickyMixerBarProps {
  compactBar?: boolean;
  /** Draws the control bar from the forwarded and prepared properties. */
  renderControlBar?: (props: MixerControlBarProps & ControlBarPassThrough) => ReactNode;
  duration?: number;
  channelConfig: ChannelConfigEntry[];
  onChannelConfigChange: (list: ChannelConfigEntry[]) => void;
  channelFiles: ChannelFiles;
  channelPeaks?: ChannelPeakArrays | null;
  peaks?: WaveformPeaksDto | null;
  firstWordsByChannel?: Record<number, FirstWords>;
  transcript?: StickyMixerTranscript | null;
  initialChannelConfig?: ChannelConfigEntry[] | null;
  audioChunks?: AudioChunkRow[] | null;
  audioRef: RefObject<HTMLAudioElement | null>;
  timeOffset?: number;
  mixerExpanded?: boolean;
  onMixerExpandedChange?: (open: boolean) => void;
  commandPaletteOpen?: boolean;
  onChannelLevelsChange?: (levels: number[], at: { globalTime: number; playing: boolean }) => void;
  onChannelVolumeCommit?: (c: { channelIndex: number; fromVolume: number; toVolume: number; deltaPercent: number }) => void;
  channelVolumeSeries?: ChannelVolumeSeries[] | null;
  volumeHintDurationSec?: number;
  onCompositeWaveformDebug?: (report: PeakDiagnosticsReport) => void;
  // Forwarded to the control bar.
  filename?: string | null;
  playbackRate?: number;
  onPlaybackRateChange?: (rate: number) => void;
  totalDurationSec?: number;
  passThrough?: Record<string, unknown>;
}

export interface ControlBarPassThrough {
  filename?: string | null;
  playbackRate?: number;
  onPlaybackRateChange?: (rate: number) => void;
  totalDurationSec?: number;
  [key: string]: unknown;
}

export function StickyMixerBar(props: StickyMixerBarProps) {
  const {
    compactBar = false,
    renderControlBar,
    duration = 0,
    channelConfig,
    onChannelConfigChange,
    channelFiles,
    channelPeaks,
    peaks = null,
    firstWordsByChannel,
    transcript = null,
    initialChannelConfig = null,
    audioChunks = null,
    audioRef,
    timeOffset = 0,
    mixerExpanded,
    onMixerExpandedChange,
    commandPaletteOpen = false,
    onChannelLevelsChange,
    onChannelVolumeCommit,
    channelVolumeSeries = null,
    volumeHintDurationSec = 0,
    onCompositeWaveformDebug,
    filename,
    playbackRate = 1,
    onPlaybackRateChange,
    totalDurationSec = 0,
    passThrough,
  } = props;
  const store = useAudioSyncStore();
  const barRef = useRef<HTMLDivElement>(null);
  const controlsRef = useRef<HTMLDivElement>(null);
  const transcriptId = transcript?.id ?? null;
  const multi = isMultiChannel(channelFiles, channelConfig);

  const { merged, laneErrors, layers, fetchKey, toggleLayer } = useMixerPeaks({
    transcriptId,
    filename: transcript?.filename ?? filename ?? null,
    multi,
    channelConfig,
    channelPeaks,
    peaks,
    channelVolumeSeries,
    onCompositeWaveformDebug,
  });

  const persistedChannelLevels = useSavedLevels(channelVolumeSeries, levelBasis(volumeHintDurationSec, duration, totalDurationSec));

  const timeline = useMemo(() => buildChunkTimeline(audioChunks), [audioChunks]);

  // The published height, for views that place themselves under the bar; and the height of its
  // controls, which the open Mixer leaves room under so the transcript stays in view.
  usePublishedLength(barRef, STICKY_HEIGHT_VAR);
  usePublishedLength(controlsRef, CONTROLS_HEIGHT_VAR);

  useTransportKeys(store, { channelConfig, onChannelConfigChange, commandPaletteOpen, playbackRate, onPlaybackRateChange, filename, transcript });

  const sel = selectedChannel(channelConfig);
  const controlBarProps: MixerControlBarProps & ControlBarPassThrough = {
    ...passThrough,
    filename,
    playbackRate,
    onPlaybackRateChange,
    totalDurationSec,
    compact: compactBar,
    duration,
    durationHint: duration,
    peaks,
    filePath: controlBarFilePath(channelFiles, transcript),
    channelPeakLayers: layers,
    onToggleCompositeWaveformLayer: multi ? toggleLayer : undefined,
    timeOffset,
    persistedChannelLevels,
    ...(multi
      ? {
          selectedChannelLabel: sel?.label,
          onAdjustSelectedChannelVolume: (d: number) => onChannelConfigChange(adjustSelectedVolume(channelConfig, d)),
          onAdjustEnabledChannelsVolume: (d: number) => onChannelConfigChange(adjustEnabledVolumes(channelConfig, d)),
        }
      : {}),
  };

  const onLevels = useLevelReports(onChannelLevelsChange, store);

  return (
    <div
      ref={barRef}
      data-app-sticky-proofreader-bar
      data-compact-bar={compactBar ? "true" : "false"}
      className="sticky z-30 border-b border-slate-800 bg-slate-950 px-3 py-2 text-slate-200"
      style={{ top: "var(--app-navbar-height, 0)" }}
    >
      <div ref={controlsRef} className="flex items-stretch gap-3">
        <div className="min-w-0 flex-1">{renderControlBar && <ControlBarSlot render={renderControlBar} props={controlBarProps} timeline={timeline} />}</div>
        {multi && channelConfig.length > 0 && !compactBar && (
          <FaderStrip
            channelConfig={channelConfig}
            onChannelConfigChange={onChannelConfigChange}
            onChannelVolumeCommit={onChannelVolumeCommit}
            persistedChannelLevels={persistedChannelLevels}
          />
        )}
      </div>
      {multi && (
        <MixerSection expanded={mixerExpanded} onExpandedChange={onMixerExpandedChange}>
          <ChannelController
            transcript={transcript}
            channelFiles={channelFiles}
            audioRef={audioRef}
            onChannelConfigChange={onChannelConfigChange}
            duration={duration > 0 ? duration : totalDurationSec > 0 ? totalDurationSec : 0}
            initialChannelConfig={initialChannelConfig}
            channelPeaks={merged}
            fetchLanePeaks={!fetchKey}
            lanePeakErrors={laneErrors}
            firstWordsByChannel={firstWordsByChannel}
            channelConfig={channelConfig}
            audioChunks={audioChunks}
            onChannelLevelsChange={onLevels}
          />
        </MixerSection>
      )}
    </div>
  );
}

/** The control bar at the offset of the chunk under the playhead (the given offset without chunks):
 *  the one part of the bar that re-renders when the playhead moves into another chunk. */
function ControlBarSlot({
  render,
  props,
  timeline,
}: {
  render: (props: MixerControlBarProps & ControlBarPassThrough) => ReactNode;
  props: MixerControlBarProps & ControlBarPassThrough;
  timeline: ChunkTimeline;
}) {
  const chunkOffset = useAudioSyncSelector((v) => mixChunkOffsetAt(timeline, v.currentTime));
  return render(chunkOffset === null ? props : { ...props, timeOffset: chunkOffset });
}

/** The collapsible "Mixer" section; open or closed as the host says when it says, else on its own. */
function MixerSection({ expanded, onExpandedChange, children }: { expanded?: boolean; onExpandedChange?: (open: boolean) => void; children: ReactNode }) {
  const [ownOpen, setOwnOpen] = useState(false);
  const open = typeof expanded === "boolean" ? expanded : ownOpen;
  const setOpen = (v: boolean) => {
    if (typeof expanded !== "boolean") setOwnOpen(v);
    onExpandedChange?.(v);
  };
  return (
    <div className="mt-2">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-2 rounded px-1 py-1 text-left text-sm hover:bg-slate-800"
      >
        {open ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
        <span className="font-semibold">Mixer</span>
        <span className="text-xs text-slate-400">Multi-channel mix, levels &amp; waveforms</span>
      </button>
      {/* Kept mounted while closed, so the channel players keep playing. */}
      <div hidden={!open} className="overflow-y-auto" style={{ maxHeight: MIXER_MAX_HEIGHT }} data-mixer-section>
        {children}
      </div>
    </div>
  );
}
