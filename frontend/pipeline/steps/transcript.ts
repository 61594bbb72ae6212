// Steps at the ends of the built-in recipes: the activity scan, the speaker
// summary, the spelling request and saving the words.

import type { PipelineStep } from "../engine/types.ts";
import { errorText } from "../errors.ts";
import { pipelineInvoke } from "../invoke.ts";
import { createStepOutput } from "../shapes/envelopes.ts";
import { groupWordsBySpeaker, renderTranscriptForLLM, UNKNOWN_SPEAKER_LABEL } from "../shapes/words.ts";
import type { ActivityAnalysisOutput, AudioLocation, ProcessingLog, StepInput, StepOutput, WordJson } from "../shapes/types.ts";
import { isNumber, isPlainObject, type PlainObject } from "../usage/util.ts";
import { applyOverrides, baseName, emitOf, probeDuration, trimmedId, type StepOverrides } from "./util.ts";

function wordsOf(data: unknown): WordJson[] {
  return Array.isArray(data) ? (data as WordJson[]) : [];
}

function distinctSpeakers(words: readonly WordJson[]): number {
  const set = new Set<string>();
  for (const w of words) if (typeof w.speaker === "string" && w.speaker !== "") set.add(w.speaker);
  return set.size;
}

function processingLog(stepName: string, wordCount: number, speakerCount: number): ProcessingLog {
  return {
    stepName,
    inputWordCount: wordCount,
    outputWordCount: wordCount,
    inputSpeakerCount: speakerCount,
    outputSpeakerCount: speakerCount,
    wordLevelModified: false,
    renderedModified: false,
  };
}

/** "Error: <message>" for an error object, the text itself otherwise. */
function failureText(err: unknown): string {
  return err instanceof Error ? `Error: ${err.message}` : errorText(err);
}

export class SaveTranscriptStep implements PipelineStep<WordJson[], WordJson[]> {
  id = "save-transcript";
  name = "Save Transcript";
  inputType = "WordJsonArray";
  outputType = "WordJsonArray";
  ui = { label: "Save", colorClass: "bg-green-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<WordJson[]>): Promise<StepOutput<WordJson[]>> {
    const t0 = Date.now();
    const words = wordsOf(input.data);
    const common = { stepId: this.id, executionId: input.executionId };
    try {
      const id = trimmedId(input.executionId);
      if (!id) throw new Error("executionId required");
      const wordCount = words.length;
      const speakerCount = distinctSpeakers(words);
      const emit = emitOf(input.metadata);
      if (emit) {
        emit({ kind: "transcript.words", value: words });
        emit({ kind: "timing.milestone", value: { name: "transcription.completed", at: Date.now(), deltaFromCreatedMs: 0 } });
      } else {
        const text = words.map((w) => w.word).join(" ");
        await pipelineInvoke("update_transcript_data", {
          id,
          fullText: text,
          renderedText: text,
          rawJson: JSON.stringify(words),
        });
        await pipelineInvoke("update_transcript_match_percent", { id, matchPercent: String(wordCount) });
        await pipelineInvoke("update_transcript_status", { id, status: "COMPLETED" });
        await pipelineInvoke("update_transcript_word_counts", { id, initial: wordCount, finalCount: wordCount });
      }
      return createStepOutput(words, {
        ...common,
        processingTime: Date.now() - t0,
        metadata: { wordCount, speakerCount },
        processingLog: processingLog(this.name, wordCount, speakerCount),
      });
    } catch (err) {
      return createStepOutput(words, { ...common, processingTime: Date.now() - t0, error: failureText(err) });
    }
  }
}

export class AudioActivityScannerStep implements PipelineStep<AudioLocation, ActivityAnalysisOutput> {
  id = "audio-activity-scanner";
  name = "Audio Activity Scanner";
  inputType = "AudioLocation";
  outputType = "ActivityAnalysisOutput";
  ui = { label: "Activity Scan", colorClass: "bg-cyan-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<AudioLocation>): Promise<StepOutput<ActivityAnalysisOutput>> {
    const t0 = Date.now();
    const file = input.data;
    const common = { stepId: this.id, executionId: input.executionId };
    try {
      if (!file || typeof file.filePath !== "string" || file.filePath === "") {
        throw "No audio file to scan";
      }
      const probe = await pipelineInvoke("ffprobe_audio", { filePath: file.filePath });
      const duration = probeDuration(probe) ?? 0;
      // No detection yet: speech is taken to start at the beginning.
      const out: ActivityAnalysisOutput = {
        firstSpeechStart: 0,
        recordingStartTime: new Date().toISOString(),
        activityIntervals: [],
        silencePeriods: [],
      };
      return createStepOutput(out, {
        ...common,
        processingTime: Date.now() - t0,
        metadata: {
          duration,
          scanDuration: Math.min(duration, 600),
          probe,
          inputFile: file.fileName ?? baseName(file.filePath),
        },
      });
    } catch (err) {
      return createStepOutput<ActivityAnalysisOutput>(
        { firstSpeechStart: 0, activityIntervals: [], silencePeriods: [] },
        { ...common, processingTime: Date.now() - t0, error: errorText(err) },
      );
    }
  }
}

export interface SpeakerStats {
  segmentCount: number;
  wordCount: number;
  speakingSeconds: number;
}

export class SpeakerSummaryStep implements PipelineStep<WordJson[], WordJson[]> {
  id = "speaker-summary";
  name = "Speaker Summary";
  inputType = "WordJsonArray";
  outputType = "WordJsonArray";
  ui = { label: "Speaker Summary", colorClass: "bg-purple-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<WordJson[]>): Promise<StepOutput<WordJson[]>> {
    const t0 = Date.now();
    const words = wordsOf(input.data);
    const common = { stepId: this.id, executionId: input.executionId };
    try {
      const runs = groupWordsBySpeaker(words);
      const speakerList: string[] = [];
      for (const r of runs) {
        if (typeof r.speaker === "string" && r.speaker !== "" && !speakerList.includes(r.speaker)) speakerList.push(r.speaker);
      }
      const n = (v: unknown) => (isNumber(v) ? v : 0);
      const totalDuration = words.length === 0 ? 0 : Math.max(0, n(words[words.length - 1].end) - n(words[0].start));
      const perSpeakerStats: Record<string, SpeakerStats> = {};
      for (const r of runs) {
        const key = r.speaker || UNKNOWN_SPEAKER_LABEL;
        const s = (perSpeakerStats[key] ??= { segmentCount: 0, wordCount: 0, speakingSeconds: 0 });
        s.segmentCount += 1;
        s.wordCount += r.wordCount;
        s.speakingSeconds += Math.max(0, n(r.end) - n(r.start));
      }
      const speakerSummary = {
        humanReadableTranscript: {
          segments: runs,
          renderedText: renderTranscriptForLLM(runs),
          speakerList,
          totalDuration,
          totalWords: words.length,
        },
        perSpeakerStats,
      };
      return createStepOutput(words, {
        ...common,
        processingTime: Date.now() - t0,
        metadata: { speakerSummary },
        processingLog: processingLog(this.name, words.length, speakerList.length),
      });
    } catch (err) {
      return createStepOutput(words, { ...common, processingTime: Date.now() - t0, error: failureText(err) });
    }
  }
}

export class SpellingLocationCheckStep implements PipelineStep<WordJson[], WordJson[]> {
  id = "spelling-location-check";
  name = "Spelling & Location Check";
  inputType = "WordJsonArray";
  outputType = "WordJsonArray";
  costEstimate = 0.002;
  ui = { label: "Spelling & Location", colorClass: "bg-amber-600" };
  dependsOn?: string[];

  constructor(overrides: StepOverrides = {}) {
    applyOverrides(this, overrides);
  }

  async run(input: StepInput<WordJson[]>): Promise<StepOutput<WordJson[]>> {
    const t0 = Date.now();
    const words = wordsOf(input.data);
    const common = { stepId: this.id, executionId: input.executionId };
    try {
      const source = isPlainObject(input.metadata?.flsMetadata)
        ? input.metadata.flsMetadata
        : isPlainObject(input.metadata?.caseMetadata)
          ? input.metadata.caseMetadata
          : undefined;
      const request: PlainObject = {
        transcriptExcerpt: words
          .slice(0, 200)
          .map((w) => w.word)
          .join(" "),
      };
      if (source) {
        request.caseMetadata = {
          caseNumber: source.case_number ?? source.caseNumber,
          matter: source.matter,
          location: source.location,
          judge: source.judge ?? source.magistrate,
          prosecutor: source.prosecutor,
          defendant: source.defendant,
        };
      }
      request.focus = "all";
      return createStepOutput(words, {
        ...common,
        processingTime: Date.now() - t0,
        metadata: { spellingLocationCheck: { request, suggestions: [], appliedCount: 0 } },
        processingLog: processingLog(this.name, words.length, 0),
      });
    } catch (err) {
      return createStepOutput(words, { ...common, processingTime: Date.now() - t0, error: failureText(err) });
    }
  }
}
