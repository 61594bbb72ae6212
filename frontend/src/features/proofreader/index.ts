// The proofreader feature, reached from outside only through this file.

// Shared playback state and channel colours.
export {
  AudioSyncProvider,
  CONTROL_BAR_SCROLL_SOURCE,
  DEFAULT_WAVEFORM_WINDOW_SEC,
  JUMP_ORIGIN_RETURN_TAG,
  JUMP_THRESHOLD_SEC,
  MIN_WAVEFORM_WINDOW_SEC,
  PLAYBACK_TAGS,
  TRANSCRIPT_LINK_PAUSE_MS,
  clampZoomWindow,
  createAudioSyncStore,
  useAudioSync,
  useAudioSyncActions,
  useAudioSyncSelector,
  useAudioSyncStore,
  usePlayheadListener,
} from "./playback/audioSync";
export type {
  AudioSyncActions,
  AudioSyncState,
  AudioSyncStore,
  AudioSyncValue,
  PlaybackTag,
  SeekMeta,
  TimeSelection,
  TranscriptScrollPulse,
  WaveformZoom,
  ZoomUpdate,
} from "./playback/audioSync";
export {
  CHANNEL_COLORS,
  CHANNEL_COUNT,
  LISTEN_TRAIL_LAG_SEC,
  PLAY_LEAD_IN_SEC,
  SEEK_LEAD_IN_SEC,
  UNKNOWN_CHANNEL_COLOR,
  channelColor,
  channelColorOrUnknown,
  channelLaneColor,
  majorityChannelOf,
  singleChannelOf,
} from "./playback/channelColors";

// Waveforms.
export { CompositeChannelWaveform } from "./waveform/CompositeChannelWaveform";
export type { CompositeChannelWaveformProps } from "./waveform/CompositeChannelWaveform";
export { ChannelLane, LANE_PEAK_BINS } from "./waveform/ChannelLane";
export type { ChannelLaneProps } from "./waveform/ChannelLane";
export type { ChannelPeakLayer } from "./waveform/waveformMath";

// Channel lists, channel files and stored peaks of a transcript; audio path rules.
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
} from "./playback/channelConfig";
export type {
  ChannelConfigEntry,
  ChannelFiles,
  ChannelPeakArrays,
  ChannelVolumeSeries,
  PeakArrays,
} from "./playback/channelConfig";
export { decodeChannelFor, isBrowserDecodable, isStaleTempMixChunk, isTrmPath, localAudioPath } from "./playback/audioPaths";

// Playable audio, chunks, the multi-channel controller and the shared media-element graph.
export { getPlayableAudioUrl } from "./playback/playableAudio";
export type { PlayableAudioOptions, PlayableTranscript } from "./playback/playableAudio";
export { MIX_CHANNEL, buildChunkTimeline, mixChunkOffsetAt, useChunkTimeline } from "./playback/chunkTimeline";
export type { ChunkAt, ChunkTimeline } from "./playback/chunkTimeline";
export { MultiChannel, formatMinSec } from "./playback/MultiChannel";
export type { FirstWords, MultiChannelProps, MultiChannelTranscript } from "./playback/MultiChannel";
export { existingMediaGraph, mediaElementGraph } from "./playback/mediaGraph";
export type { MediaElementGraph } from "./playback/mediaGraph";
export { MediaPlatformProvider, browserMediaPlatform, createCorsAudio, useMediaPlatform } from "./playback/mediaPlatform";
export type { MediaPlatform } from "./playback/mediaPlatform";

// Peak diagnostics.
export {
  FLAT_ENVELOPE_NOTE,
  activeChannelAtTime,
  argmaxWithGap,
  buildPeakDiagnostics,
  normalizeRelativeRms,
  summarizePeaks,
} from "./waveform/peakDiagnostics";
export type { PeakDiagnosticsReport, PeakFetchResult, PeakSummary } from "./waveform/peakDiagnostics";

// Sticky mixer bar.
export { STICKY_HEIGHT_VAR, StickyMixerBar } from "./mixer/StickyMixerBar";
export type { ControlBarPassThrough, MixerControlBarProps, StickyMixerBarProps } from "./mixer/StickyMixerBar";
export { controlBarFilePath, isMultiChannel } from "./mixer/mixerModel";

// The proofreader page and its review data.
export { ProofreaderPage } from "./page/ProofreaderPage";
export {
  deriveSpeakerParagraphs,
  readStoredWords,
  repairWordTimings,
} from "./state/reviewData";
export type { Checkpoint, SelectionAlternative, SpeakerParagraph } from "./state/reviewData";

// Pages of its parts for end-to-end runs, loaded only by the automation build's routes: in the
// product nothing calls the loader, so the bundle carries none of them.
export const loadTestPages = () => import("./testPages");

// Transcript editor
export { TranscriptEditor, type TranscriptEditorProps } from "./editor/TranscriptEditor";
export { SyncedTranscriptEditor, type SyncedTranscriptEditorProps } from "./editor/SyncedTranscriptEditor";
export { ParagraphActions, type ParagraphActionsProps } from "./editor/ParagraphActions";
export { ReferenceComparePanel, type ReferenceComparePanelProps, type CompareVariant } from "./editor/ReferenceComparePanel";
export type { TranscriptRenameRequest } from "./editor/UnifiedTranscript";
export { paragraphsFromWords, type EditorBlock } from "./editor/blocks";

// Preferences
export * from "./state/proofreaderPrefs";

// Waveform bar.
export { WaveformBar, browserBarLoader, isLocalFileServerUrl } from "./waveform/WaveformBar";
export type { BarPeaks, WaveformBarLoader, WaveformBarProps, WaveformBarSegment } from "./waveform/WaveformBar";

// Range preview player.
export { RangePreviewPlayer, formatPreviewTime, normalizeRange, previewPlacement } from "./playback/RangePreviewPlayer";
export type { RangePreviewPlayerProps } from "./playback/RangePreviewPlayer";
export { closeMediaGraph } from "./playback/mediaGraph";
export { OWNER_SEEK_TOLERANCE_SEC, useMediaElementOwner } from "./playback/useMediaElementOwner";
export type { MediaElementOwnerOptions } from "./playback/useMediaElementOwner";
