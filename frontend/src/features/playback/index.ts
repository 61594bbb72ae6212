// Playback, reached from outside only through this file: the shared playback state, the media
// elements and their audio graph, channel lists and colours, and the waveform maths.

export { baseName, decodeChannelFor, isTrmPath, localAudioPath } from "./audioPaths";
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
  newChannelEntry,
  overlayChannelConfig,
  readChannelConfig,
  readChannelFiles,
  readChannelPeaks,
  readVolumeSeries,
  restoreChannelConfig,
  sameChannelConfig,
  toPeakArrays,
} from "./channelConfig";
export type { ChannelConfigEntry, ChannelFiles, ChannelPeakArrays, ChannelVolumeSeries, PeakArrays } from "./channelConfig";
export { buildChunkTimeline, mixChunkOffsetAt, useChunkTimeline } from "./chunkTimeline";
export { closeMediaGraph, mediaElementGraph } from "./mediaGraph";
export { createCorsAudio, useMediaPlatform } from "./mediaPlatform";
export { getPlayableAudioUrl } from "./playableAudio";
export type { PlayableAudioResolver } from "./playableAudio";
export { OWNER_SEEK_TOLERANCE_SEC, useMediaElementOwner } from "./useMediaElementOwner";
export { activeChannelAtTime, argmaxWithGap, buildPeakDiagnostics, normalizeRelativeRms } from "./waveform/peakDiagnostics";
export type { PeakDiagnosticsReport, PeakFetchResult } from "./waveform/peakDiagnostics";
export { useMeasuredWidth } from "./waveform/useMeasuredWidth";
export {
  ARROW_STEP_SEC,
  clamp,
  COMPOSITE_SELECTION_MIN_SEC,
  compositeWindow,
  DEFAULT_DISPLAY_BOOST,
  drawCompositeBase,
  drawCompositeOverlay,
  drawLane,
  drawLanePlayhead,
  loudestPeak,
  panBy,
  prepareCanvas,
  xToTime,
  zoomAround,
} from "./waveform/waveformMath";
export type { ChannelPeakLayer } from "./waveform/waveformMath";
