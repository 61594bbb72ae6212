// Shapes passed between pipeline steps. Times are seconds unless a name ends in Ms.

/** Type tags naming step inputs and outputs. "<T>Array" is a list of <T>. */
export type PipelineTypeTag =
  | "AudioLocation"
  | "AudioLocationArray"
  | "WordJsonArray"
  | "WordJsonArrayArray"
  | "ChannelSplitOutput"
  | "ChannelChunkManifest"
  | "ActivityAnalysisOutput"
  | (string & {});

export type AudioFormat = "mp3" | "m4a" | "trm" | "wav";

export interface AudioLocation {
  filePath: string;
  fileName: string;
  /** 0 when the producer does not know the size. */
  fileSize: number;
  format: AudioFormat;
  duration?: number;
  checksum?: string;
  metadata?: Record<string, unknown>;
  createdAt?: Date;
}

export interface WordJson {
  start: number;
  end: number;
  word: string;
  speaker?: string | null;
  confidence?: number | null;
  punctuation?: string | null;
  isFiller?: boolean | null;
  isCorrected?: boolean | null;
  verified?: boolean;
  confirmed?: boolean;
  confirmedAt?: string;
  confirmedAs?: "auto" | "manual" | "edited";
  channel?: number;
  tokenOrigin?: "whisperx" | "llm" | "user" | null;
  [extra: string]: unknown;
}

export interface WordJsonRuntimeShape extends WordJson {
  duration: number;
  isSilence: boolean;
  isSpeakerChange: boolean;
}

export interface ChannelSplitOutput {
  allMixPath: string;
  channelPaths: string[];
  /** ffprobe JSON of the split source, {format: {duration}} from a manifest, or null. */
  probe: unknown;
}

export interface ChannelChunkManifest {
  totalDurationSec: number;
  mixChunkPaths: string[];
  /** Always four lists, channels 0 to 3. */
  channelChunkPaths: string[][];
  transcriptId: string;
}

export interface ActivityInterval {
  start: number;
  end: number;
  avgLevel: number;
}

export interface SilencePeriod {
  start: number;
  end: number;
}

export interface ActivityAnalysisOutput {
  firstSpeechStart: number;
  firstSpeechText?: string;
  recordingStartTime?: string;
  activityIntervals: ActivityInterval[];
  silencePeriods: SilencePeriod[];
}

export interface ProcessingLog {
  stepName: string;
  inputWordCount: number;
  outputWordCount: number;
  inputSpeakerCount: number;
  outputSpeakerCount: number;
  wordLevelModified: boolean;
  renderedModified: boolean;
}

export interface StepInput<T = unknown> {
  data: T;
  metadata?: Record<string, unknown>;
  stepId?: string;
  executionId?: string;
  timestamp: Date;
}

export interface StepOutput<T = unknown> {
  data: T;
  metadata?: Record<string, unknown>;
  stepId?: string;
  executionId?: string;
  processingTime?: number;
  cost?: number;
  tokensUsed?: number;
  error?: string;
  processingLog?: ProcessingLog;
  success: boolean;
  timestamp: Date;
}

export interface StepInputOptions {
  stepId?: string;
  executionId?: string;
  metadata?: Record<string, unknown>;
}

export interface StepOutputOptions extends StepInputOptions {
  processingTime?: number;
  cost?: number;
  tokensUsed?: number;
  error?: string;
  processingLog?: ProcessingLog;
}

export interface SpeakerRun {
  speaker: string | null | undefined;
  start: number;
  end: number;
  text: string;
  wordCount: number;
}

/** One step's outcome, as stored in a transcript's step results. */
export interface StepExecutionResult {
  stepId: string;
  stepName: string;
  success: boolean;
  executionTime: number;
  inputType?: string;
  outputType?: string;
  error?: string;
  metadata?: Record<string, unknown>;
}
