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

// The proofreader page and its review data.
export { ProofreaderPage, configureProofreader } from "./page/ProofreaderPage";
export type { EditorSlotProps, ProofreaderServices } from "./page/ProofreaderPage";
export {
  deriveSpeakerParagraphs,
  readStoredWords,
  repairWordTimings,
} from "./state/reviewData";
export type { ChannelConfigEntry, Checkpoint, SelectionAlternative, SpeakerParagraph } from "./state/reviewData";
