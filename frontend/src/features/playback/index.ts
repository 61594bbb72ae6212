// Playback, shared by the proofreader and the audio player and reached from outside only through
// this file: the shared playback state, the media elements and their audio graph, channel lists
// and colours, the waveforms, the multi-channel controller and the mixer bar.

// Shared playback state and channel colours.
export {
  AudioSyncProvider,
  CONTROL_BAR_SCROLL_SOURCE,
  useAudioSync,
  useAudioSyncActions,
  useAudioSyncSelector,
  useAudioSyncStore,
  usePlayheadListener,
  usePlayheadSource,
} from "./audioSync";
export type { AudioSyncValue, PlayheadSource, TimeSelection } from "./audioSync";
export { channelColor, LISTEN_TRAIL_LAG_SEC, majorityChannelOf, SEEK_LEAD_IN_SEC, singleChannelOf } from "./channelColors";

// Channel lists and channel files of a transcript; audio path rules.
export { patchChannel, readChannelFiles, readChannelPeaks, switchAllChannels } from "./channelConfig";
export type { ChannelConfigEntry, ChannelFiles, ChannelVolumeSeries } from "./channelConfig";
export { isTrmPath } from "./audioPaths";

// Playable audio, chunks, the media elements and the multi-channel controller.
export { getPlayableAudioUrl } from "./playableAudio";
export type { PlayableAudioResolver } from "./playableAudio";
export { aheadUrls, buildChunkTimeline, MIX_CHANNEL, movedSinceEnd } from "./chunkTimeline";
export { isLoading, placeable, placeInSource, startWhenPlaced } from "./sourcePlacement";
export { usePlaybackChunks, useRecordingChunks } from "./usePlaybackChunks";
export type { PlaybackChunks } from "./usePlaybackChunks";
export { releaseElement, useMediaPlatform } from "./mediaPlatform";
export { attachElementMeter, byteRms } from "./elementMeter";
export { heardTime, whenHeard } from "./mediaGraph";
export { OWNER_SEEK_TOLERANCE_SEC, useMediaElementOwner } from "./useMediaElementOwner";
export { MultiChannel } from "./MultiChannel";

// Waveforms and peak diagnostics.
export { WaveformBar } from "./waveform/WaveformBar";
export { CompositeChannelWaveform } from "./waveform/CompositeChannelWaveform";
export { ChannelLane } from "./waveform/ChannelLane";
export { useMeasuredWidth } from "./waveform/useMeasuredWidth";
export type { ChannelPeakLayer } from "./waveform/waveformMath";
export { compositeWindow, xToTime } from "./waveform/waveformMath";
export { activeChannelAtTime, argmaxWithGap, normalizeRelativeRms } from "./waveform/peakDiagnostics";
export type { PeakDiagnosticsReport } from "./waveform/peakDiagnostics";

// The mixer bar.
export { StickyMixerBar, type ControlBarPassThrough, type MixerControlBarProps } from "./mixer/StickyMixerBar";

// Pages of the playback parts for end-to-end runs and benchmarks, loaded only by the automation
// build's routes: in the product nothing calls the loader, so the bundle carries none of them.
export const loadPlaybackTestPages = () => import("./testPages");

// The range preview (the proofreader's transcript menu opens it for a selection).
export { RangePreviewPlayer } from "./RangePreviewPlayer";
