// What the proofreader and the audio player both show of a recording under review, reached from
// outside only through this file: the insights drawer, the TRM hint card and information panel,
// and the recording-start prompt with the file-name rule it offers.
export { InsightsDrawer } from "./InsightsDrawer";
export type { InsightCheckpoint, InsightSelection, InsightsDrawerProps, OvertalkRegion } from "./InsightsDrawer";
export { TrmHintCard, TrmInfoPanel } from "./TrmInfoPanel";
export { RecordingStartPrompt } from "./RecordingStartPrompt";
export type { RecordingStartPromptProps } from "./RecordingStartPrompt";
export { formatDetectedTime, parseRecordingTimeFromFilename, startAlreadySet } from "./recordingTime";
export type { DetectedRecordingTime } from "./recordingTime";
