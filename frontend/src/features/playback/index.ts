// Playback, reached from outside only through this file: the shared playback state, the media
// elements and their audio graph, channel lists and colours, the waveforms and the multi-channel
// controller.

export { MultiChannel } from "./MultiChannel";
export type { FirstWords, MultiChannelTranscript } from "./MultiChannel";
export { RangePreviewPlayer } from "./RangePreviewPlayer";
export { decodeChannelFor, isTrmPath, localAudioPath } from "./audioPaths";
export {
  AudioSyncProvider,
  CONTROL_BAR_SCROLL_SOURCE,
  useAudioSync,
  useAudioSyncActions,
  useAudioSyncSelector,
  useAudioSyncStore,
  usePlayheadListener,
} from "./audioSync";
export type { AudioSyncStore, AudioSyncValue, TimeSelection } from "./audioSync";
export {
  channelColor,
  channelLaneColor,
  LISTEN_TRAIL_LAG_SEC,
  majorityChannelOf,
  SEEK_LEAD_IN_SEC,
  singleChannelOf,
} from "./channelColors";
export {
  channelGain,
  readChannelConfig,
  readChannelFiles,
  readChannelPeaks,
  readVolumeSeries,
  toPeakArrays,
} from "./channelConfig";
export type { ChannelConfigEntry, ChannelFiles, ChannelPeakArrays, ChannelVolumeSeries, PeakArrays } from "./channelConfig";
export { buildChunkTimeline, mixChunkOffsetAt } from "./chunkTimeline";
export { createCorsAudio, useMediaPlatform } from "./mediaPlatform";
export { getPlayableAudioUrl } from "./playableAudio";
export type { PlayableAudioResolver } from "./playableAudio";
export { OWNER_SEEK_TOLERANCE_SEC, useMediaElementOwner } from "./useMediaElementOwner";
export { ChannelLane } from "./waveform/ChannelLane";
export { CompositeChannelWaveform } from "./waveform/CompositeChannelWaveform";
export { WaveformBar } from "./waveform/WaveformBar";
export { activeChannelAtTime, argmaxWithGap, buildPeakDiagnostics, normalizeRelativeRms } from "./waveform/peakDiagnostics";
export type { PeakDiagnosticsReport, PeakFetchResult } from "./waveform/peakDiagnostics";
export {
  compositeWindow,
  drawCompositeBase,
  drawCompositeOverlay,
  drawLane,
  drawLanePlayhead,
  loudestPeak,
  prepareCanvas,
} from "./waveform/waveformMath";
export type { ChannelPeakLayer } from "./waveform/waveformMath";
