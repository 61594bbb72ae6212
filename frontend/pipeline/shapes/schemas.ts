// Declared shapes of the pipeline. They document the data and its defaults;
// steps build plain objects and never validate against these at run time
// (adapters fill fileSize with 0, which the declaration would refuse).

import { z } from "zod";

const audioFormat = z.enum(["mp3", "m4a", "trm", "wav"]);
const anyMap = z.record(z.string(), z.unknown());

export const AudioLocationSchema = z.object({
  filePath: z.string(),
  fileName: z.string(),
  fileSize: z.number().int().positive(),
  format: audioFormat,
  duration: z.number().positive().optional(),
  checksum: z.string().optional(),
  metadata: anyMap.optional(),
  createdAt: z.date().default(() => new Date()),
});

export const WordJsonSchema = z.object({
  start: z.number().min(0),
  end: z.number().min(0),
  word: z.string(),
  speaker: z.string().optional(),
  confidence: z.number().min(0).max(1).optional(),
  punctuation: z.string().optional(),
  isFiller: z.boolean().optional(),
  isCorrected: z.boolean().optional(),
  verified: z.boolean().optional(),
  confirmed: z.boolean().optional(),
  confirmedAt: z.string().optional(),
  confirmedAs: z.enum(["auto", "manual", "edited"]).optional(),
  channel: z.number().int().min(0).optional(),
  tokenOrigin: z.enum(["whisperx", "llm", "user"]).optional(),
});

export const WordJsonArraySchema = z.array(WordJsonSchema);

/** True for a blank word or the literal "[silence]" marker. */
export function isSilenceWord(word: string): boolean {
  return word.trim() === "" || word === "[silence]";
}

export const WordJsonRuntime = WordJsonSchema.transform((w) => ({
  ...w,
  duration: w.end - w.start,
  isSilence: isSilenceWord(w.word),
  isSpeakerChange: false,
}));

export const ActivityIntervalSchema = z.object({
  start: z.number(),
  end: z.number(),
  avgLevel: z.number(),
});

export const SilencePeriodSchema = z.object({
  start: z.number(),
  end: z.number(),
});

export const QebStepResultSchema = z.object({
  stepId: z.string(),
  stepName: z.string(),
  success: z.boolean(),
  executionTime: z.number(),
  inputType: z.string().optional(),
  outputType: z.string().optional(),
  error: z.string().optional(),
  metadata: anyMap.optional(),
});

export const WaveformPeaksSidecarSchema = z.object({
  bins: z.number(),
  duration: z.number(),
  min: z.array(z.number()),
  max: z.array(z.number()),
});

/** Channel key or file path → peaks: a transcript's channel peaks JSON. */
export const ChannelPeaksSidecarSchema = z.record(z.string(), WaveformPeaksSidecarSchema);

export const WhisperXWordSchema = z.object({
  end: z.number(),
  word: z.string(),
  score: z.number().min(0).max(1),
  start: z.number(),
  speaker: z.string(),
});

export const WhisperXWordArraySchema = z.array(WhisperXWordSchema);

export const WhisperXSegmentSchema = z.object({
  end: z.number(),
  text: z.string(),
  start: z.number(),
  words: WhisperXWordArraySchema,
  speaker: z.string(),
});

export const WhisperXOutputSchema = z.object({
  segments: z.array(WhisperXSegmentSchema),
  detected_language: z.string(),
});

export const WhisperXResponseSchema = z.object({
  completed_at: z.iso.datetime({ offset: true }),
  created_at: z.iso.datetime({ offset: true }),
  started_at: z.iso.datetime({ offset: true }),
  error: z.string().nullable(),
  id: z.string(),
  input: z.object({
    debug: z.boolean(),
    language: z.string(),
    vad_onset: z.number(),
    audio_file: z.url(),
    batch_size: z.number(),
    vad_offset: z.number(),
    diarization: z.boolean(),
    temperature: z.number(),
    align_output: z.boolean(),
    initial_prompt: z.string(),
    huggingface_access_token: z.string(),
    language_detection_min_prob: z.number(),
    language_detection_max_tries: z.number(),
  }),
  metrics: z.object({
    predict_time: z.number(),
    total_time: z.number(),
  }),
  output: WhisperXOutputSchema,
  source: z.string(),
  status: z.enum(["succeeded", "failed", "canceled", "processing"]),
  urls: z.object({
    get: z.url(),
    cancel: z.url(),
    web: z.url(),
  }),
  model: z.string(),
  version: z.string(),
});

export const DualTrackDataSchema = z.object({
  wordLevelData: WhisperXWordArraySchema,
  renderedTranscript: z.string(),
  metadata: z.object({
    totalWords: z.number().int(),
    totalDuration: z.number(),
    speakerCount: z.number().int(),
    lastModifiedBy: z.string().optional(),
    wordLevelModified: z.boolean().default(false),
    renderedModified: z.boolean().default(false),
  }),
});

export const AudioBlobSchema = z.object({
  id: z.cuid2(),
  data: z.union([z.instanceof(Uint8Array), z.instanceof(ArrayBuffer)]),
  format: z.enum(["wav", "mp3", "m4a", "trm"]),
  channels: z.number().int().min(1).max(8),
  sampleRate: z.number().int().min(8000).max(192000),
  duration: z.number().positive(),
  fileSize: z.number().int().positive(),
  checksum: z.string(),
  metadata: anyMap.optional(),
  createdAt: z.date().default(() => new Date()),
});

export const GrammarSegmentSchema = z.object({
  id: z.cuid2(),
  speaker: z.string(),
  start: z.number(),
  end: z.number(),
  originalText: z.string(),
  wordIndices: z.array(z.number()),
  wordCount: z.number().int(),
});

export const GrammarCorrectionSchema = z.object({
  segmentId: z.string(),
  originalText: z.string(),
  correctedText: z.string(),
  corrections: z.array(
    z.object({
      type: z.enum(["spelling", "grammar", "punctuation", "capitalization"]),
      original: z.string(),
      corrected: z.string(),
      position: z.number().int().optional(),
    }),
  ),
});

export const GrammarCorrectionRequestSchema = z.object({
  segments: z.array(GrammarSegmentSchema),
  model: z.string(),
  temperature: z.number().default(0.1),
  maxTokens: z.number().default(4000),
  contextPrompt: z.string().optional(),
});

const confidenceLevel = z.enum(["LOW", "MEDIUM", "HIGH"]);

export const GrammarCorrectionResponseSchema = z.object({
  corrections: z.array(GrammarCorrectionSchema),
  confidence: confidenceLevel,
  totalCorrections: z.number().int(),
  rawOutput: z.string(),
});

export const EntityCorrectionSchema = z.object({
  type: z.enum(["person", "place", "organization", "legal_term", "case_reference"]),
  original: z.string(),
  corrected: z.string(),
  confidence: z.number(),
  occurrences: z.number().int(),
});

export const SpeakerSegmentSchema = z.object({
  speaker: z.string(),
  start: z.number(),
  end: z.number(),
  text: z.string(),
  wordCount: z.number().int(),
});

export const HumanReadableTranscriptSchema = z.object({
  segments: z.array(SpeakerSegmentSchema),
  renderedText: z.string(),
  speakerList: z.array(z.string()),
  totalDuration: z.number(),
  totalWords: z.number().int(),
});

export const SpeakerCorrectionRequestSchema = z.object({
  transcript: HumanReadableTranscriptSchema,
  contextPrompt: z.string().optional(),
  model: z.string(),
  temperature: z.number().default(0.2),
  maxTokens: z.number().default(3000),
});

export const SpeakerCorrectionSchema = z.object({
  startMs: z.number().int(),
  endMs: z.number().int().optional(),
  oldLabel: z.string(),
  newLabel: z.string(),
});

export const SpeakerCorrectionResponseSchema = z.object({
  corrections: z.array(SpeakerCorrectionSchema),
  confidence: confidenceLevel,
  rawOutput: z.string(),
});

export const SpellingSuggestionSchema = z.object({
  original: z.string(),
  corrected: z.string(),
  reason: z.string().optional(),
  wordIndex: z.number().int().optional(),
});

/** The spelling request; not part of the public surface. */
export const SpellingRequestSchema = z.object({
  transcriptExcerpt: z.string(),
  caseMetadata: z
    .object({
      caseNumber: z.string().optional(),
      matter: z.string().optional(),
      location: z.string().optional(),
      judge: z.string().optional(),
      prosecutor: z.string().optional(),
      defendant: z.string().optional(),
    })
    .optional(),
  focus: z.enum(["case_numbers", "locations", "legal_terms", "names", "all"]).default("all"),
});

export const TrmToMp3ConfigSchema = z.object({
  quality: z.number().int().min(0).max(9).default(2),
  bitrate: z.union([z.string(), z.number()]).optional(),
  overwrite: z.boolean().default(true),
});
