// The cloud service's data model, as data. The generator (generator.ts) turns this description
// into the record schemas and every argument schema of cloudModel.generated.ts; edit the model
// here and run `pnpm run generate`, never the generated file.
//
// Field notation: "<name> <kind> [nullable] [default]". Kinds: text, cuid (text in CUID form),
// int, float, bool, dateTime, json, or the name of one of the enumerations below. "default" marks
// a field the service fills in when a record is created without it.

export type BaseKind = "text" | "cuid" | "int" | "float" | "bool" | "dateTime" | "json";

export interface Field {
  readonly name: string;
  /** A base kind, or the name of an enumeration. */
  readonly kind: BaseKind | string;
  readonly nullable: boolean;
  readonly serviceDefault: boolean;
}

export interface OneRelation {
  readonly type: "one";
  readonly name: string;
  readonly target: string;
  /** The field of this model that carries the relation. */
  readonly reference: string;
  readonly optional: boolean;
  /** The relation field on the target that points back here. */
  readonly back: string;
}

export interface ManyRelation {
  readonly type: "many";
  readonly name: string;
  readonly target: string;
  readonly back: string;
}

export type Relation = OneRelation | ManyRelation;

export interface Model {
  /** Model name without the word Schema, e.g. "SourceFile". */
  readonly name: string;
  readonly fields: readonly Field[];
  /** Unique fields and field combinations beyond `id`, in declared order. */
  readonly uniques: readonly (readonly string[])[];
  /** Relation fields in declared order. */
  readonly relations: readonly Relation[];
}

export interface Enumeration {
  readonly name: string;
  readonly values: readonly string[];
}

export interface DataModel {
  readonly enums: readonly Enumeration[];
  readonly models: readonly Model[];
}

const BASE_KINDS: ReadonlySet<string> = new Set(["text", "cuid", "int", "float", "bool", "dateTime", "json"]);

function field(notation: string): Field {
  const [name, kind, ...notes] = notation.split(" ");
  for (const note of notes) {
    if (note !== "nullable" && note !== "default") throw new Error(`unknown field note "${note}" in "${notation}"`);
  }
  if (!name || !kind) throw new Error(`bad field notation "${notation}"`);
  return { name, kind, nullable: notes.includes("nullable"), serviceDefault: notes.includes("default") };
}

function one(name: string, target: string, reference: string, back: string): OneRelation {
  return { type: "one", name, target, reference, optional: false, back };
}

function optionalOne(name: string, target: string, reference: string, back: string): OneRelation {
  return { type: "one", name, target, reference, optional: true, back };
}

function many(name: string, target: string, back: string): ManyRelation {
  return { type: "many", name, target, back };
}

function model(
  name: string,
  fields: string[],
  relations: Relation[],
  uniques: string[][] = [],
): Model {
  return { name, fields: fields.map(field), uniques, relations };
}

export function isEnumKind(kind: string): boolean {
  return !BASE_KINDS.has(kind);
}

export const cloudDataModel: DataModel = {
  enums: [
    {
      name: "TranscriptStatus",
      values: ["PENDING", "PROCESSING", "COMPLETED", "FAILED", "CANCELLED", "HUMAN_EDITING", "EDIT_COMPLETED"],
    },
    { name: "ExecutionStatus", values: ["QUEUED", "RUNNING", "COMPLETED", "FAILED", "CANCELLED"] },
    { name: "StepStatus", values: ["PENDING", "RUNNING", "COMPLETED", "FAILED", "SKIPPED"] },
    {
      name: "StepType",
      values: [
        "AUDIO_STANDARDIZE",
        "TRM_STANDARDIZE",
        "AUDIO_TO_TEXT",
        "SAVE_GOSPEL",
        "CROSSOVER_ANALYSIS",
        "SINGLE_CHANNEL_ALT",
        "SPEAKER_DIARIZATION",
        "SPEAKER_SUMMARY",
        "GRAMMAR_CHECK",
        "LLM_ENHANCEMENT",
        "CUSTOM_SCRIPT",
      ],
    },
    { name: "SuggestionType", values: ["TEXT_REWRITE", "TIMING_REALIGN", "GAP_FILL"] },
    {
      name: "EditType",
      values: [
        "TEXT_CORRECTION",
        "SPEAKER_ASSIGNMENT",
        "SEGMENT_SPLIT",
        "SEGMENT_MERGE",
        "PUNCTUATION_EDIT",
        "CASE_EDIT",
        "FORMATTING_EDIT",
        "OTHER",
      ],
    },
    { name: "AiUsageKind", values: ["ASR", "LLM_COMPLETION", "LLM_EMBEDDING", "IMAGE_OR_AUDIO_MODEL", "OTHER"] },
  ],
  models: [
    model(
      "Project",
      ["id cuid default", "name text", "description text nullable", "createdAt dateTime default", "updatedAt dateTime default"],
      [
        many("sourceFiles", "SourceFile", "project"),
        many("transcripts", "Transcript", "project"),
        many("contexts", "ProjectContext", "project"),
        many("comparisons", "Comparison", "project"),
      ],
    ),
    model(
      "SourceFile",
      [
        "id cuid default",
        "projectId text",
        "filename text",
        "filePath text",
        "fileSize int",
        "duration float nullable",
        "channels int nullable",
        "sampleRate int nullable",
        "format text",
        "checksum text",
        "createdAt dateTime default",
      ],
      [
        one("project", "Project", "projectId", "sourceFiles"),
        many("transcripts", "Transcript", "sourceFile"),
        many("executions", "Execution", "sourceFile"),
        many("scorecards", "Scorecard", "sourceFile"),
      ],
    ),
    model(
      "Transcript",
      [
        "id cuid default",
        "projectId text",
        "sourceFileId text",
        "version int",
        "name text",
        "description text nullable",
        "status TranscriptStatus default",
        "createdAt dateTime default",
        "updatedAt dateTime default",
        "gospelWordsJson json nullable",
        "currentWordsJson json nullable",
        "renderedText text nullable",
        "llmText text nullable",
        "llmScrubbed text nullable",
        "channelFiles json nullable",
        "audioAnalysis json nullable",
        "channelConfig json nullable",
        "channelVolumeData json nullable",
        "overtalkRegions json nullable",
        "wordCountInitial int nullable",
        "wordCountFinal int nullable",
        "currentSpeakers json nullable",
        "metadata json nullable",
        "caseTitle text nullable",
        "scheduledStartAt dateTime nullable",
        "reviewerStatus text nullable",
        "progressPercent float nullable",
        "notesJson json nullable",
        "selectionHistoryJson json nullable",
        "checkpointsJson json nullable",
        "totalAiCostUsd float nullable",
        "totalAsrCostUsd float nullable",
        "totalLlmCostUsd float nullable",
        "costByStageJson json nullable",
        "totalInputTokens int nullable",
        "totalOutputTokens int nullable",
        "lastAiUsageAt dateTime nullable",
      ],
      [
        one("project", "Project", "projectId", "transcripts"),
        one("sourceFile", "SourceFile", "sourceFileId", "transcripts"),
        many("executions", "Execution", "transcript"),
        many("aiUsageEvents", "AiUsageEvent", "transcript"),
        many("contextApplications", "TranscriptContext", "transcript"),
        many("edits", "TranscriptEdit", "transcript"),
        many("adHocSteps", "AdHocStep", "transcript"),
        many("chunks", "TranscriptChunk", "transcript"),
        many("audioChunks", "AudioChunk", "transcript"),
        many("alternatives", "TranscriptAlternative", "transcript"),
        many("suggestions", "TranscriptSuggestion", "transcript"),
        many("comparisonA", "Comparison", "transcriptA"),
        many("comparisonB", "Comparison", "transcriptB"),
      ],
      [["sourceFileId", "version"]],
    ),
    model(
      "TranscriptChunk",
      [
        "id cuid default",
        "transcriptId text",
        "index int",
        "startSec float",
        "endSec float",
        "status StepStatus default",
        "artifactPath text nullable",
        "wordCount int nullable",
        "error text nullable",
        "createdAt dateTime default",
      ],
      [one("transcript", "Transcript", "transcriptId", "chunks")],
      [["transcriptId", "index"]],
    ),
    model(
      "AudioChunk",
      [
        "id cuid default",
        "transcriptId text",
        "channelIndex int",
        "chunkIndex int",
        "filePath text",
        "globalStartSec float",
        "globalEndSec float",
        "durationSec float",
        "sourceFile text nullable",
        "createdAt dateTime default",
      ],
      [one("transcript", "Transcript", "transcriptId", "audioChunks")],
      [["transcriptId", "channelIndex", "chunkIndex"]],
    ),
    model(
      "TranscriptAlternative",
      [
        "id cuid default",
        "transcriptId text",
        "startSec float",
        "endSec float",
        "sourceChannel int nullable",
        "candidates json",
        "score float nullable",
        "status StepStatus default",
        "acceptedAt dateTime nullable",
        "acceptedBy text nullable",
        "acceptedCandidateIdx int nullable",
        "createdAt dateTime default",
      ],
      [one("transcript", "Transcript", "transcriptId", "alternatives")],
    ),
    model(
      "TranscriptSuggestion",
      [
        "id cuid default",
        "transcriptId text",
        "type SuggestionType",
        "startSec float nullable",
        "endSec float nullable",
        "inputText text nullable",
        "outputText text nullable",
        "payload json nullable",
        "status StepStatus default",
        "createdAt dateTime default",
        "resolvedAt dateTime nullable",
        "resolvedBy text nullable",
      ],
      [one("transcript", "Transcript", "transcriptId", "suggestions")],
    ),
    model(
      "Recipe",
      [
        "id cuid default",
        "name text",
        "description text nullable",
        "version text default",
        "isActive bool default",
        "createdAt dateTime default",
        "updatedAt dateTime default",
      ],
      [
        many("steps", "RecipeStep", "recipe"),
        many("executions", "Execution", "recipe"),
        many("scorecards", "Scorecard", "recipe"),
      ],
      [["name"]],
    ),
    model(
      "RecipeStep",
      [
        "id cuid default",
        "recipeId text",
        "stepType StepType",
        "order int",
        "name text",
        "description text nullable",
        "config json nullable",
        "llmModelId text nullable",
        "llmPromptId text nullable",
      ],
      [
        one("recipe", "Recipe", "recipeId", "steps"),
        optionalOne("llmModel", "LlmModel", "llmModelId", "recipeSteps"),
        optionalOne("llmPrompt", "LlmPrompt", "llmPromptId", "recipeSteps"),
      ],
      [["recipeId", "order"]],
    ),
    model(
      "Execution",
      [
        "id cuid default",
        "sourceFileId text",
        "recipeId text",
        "transcriptId text nullable",
        "llmModelId text nullable",
        "status ExecutionStatus default",
        "startedAt dateTime nullable",
        "completedAt dateTime nullable",
        "error text nullable",
        "userContextId text nullable",
        "projectContextId text nullable",
        "totalCost float nullable",
        "totalTokens int nullable",
        "processingTime int nullable",
        "clientExecutionId text nullable",
      ],
      [
        one("sourceFile", "SourceFile", "sourceFileId", "executions"),
        one("recipe", "Recipe", "recipeId", "executions"),
        optionalOne("transcript", "Transcript", "transcriptId", "executions"),
        optionalOne("userContext", "UserContext", "userContextId", "executions"),
        optionalOne("projectContext", "ProjectContext", "projectContextId", "executions"),
        optionalOne("llmModel", "LlmModel", "llmModelId", "executions"),
        many("stepResults", "StepResult", "execution"),
        many("scorecards", "Scorecard", "execution"),
        many("aiUsageEvents", "AiUsageEvent", "execution"),
      ],
      [["clientExecutionId"]],
    ),
    model(
      "StepResult",
      [
        "id cuid default",
        "executionId text",
        "stepType StepType",
        "stepOrder int",
        "status StepStatus default",
        "startedAt dateTime nullable",
        "completedAt dateTime nullable",
        "error text nullable",
        "input json nullable",
        "output json nullable",
        "processingTime int nullable",
        "cost float nullable",
        "tokensUsed int nullable",
        "inputTokens int nullable",
        "outputTokens int nullable",
        "provider text nullable",
        "externalRequestId text nullable",
        "metadata json nullable",
        "llmModelId text nullable",
        "llmPromptId text nullable",
      ],
      [
        one("execution", "Execution", "executionId", "stepResults"),
        optionalOne("llmModel", "LlmModel", "llmModelId", "stepResults"),
        optionalOne("llmPrompt", "LlmPrompt", "llmPromptId", "stepResults"),
        many("aiUsageEvents", "AiUsageEvent", "stepResult"),
      ],
    ),
    model(
      "AiUsageEvent",
      [
        "id cuid default",
        "clientEventId text nullable",
        "createdAt dateTime default",
        "transcriptId text nullable",
        "executionId text nullable",
        "stepResultId text nullable",
        "recipeIdSnapshot text nullable",
        "stepIdSnapshot text nullable",
        "stepOrder int nullable",
        "kind AiUsageKind",
        "provider text",
        "model text nullable",
        "inputTokens int nullable",
        "outputTokens int nullable",
        "totalTokens int nullable",
        "audioSecondsBilled float nullable",
        "costUsd float nullable",
        "externalRequestId text nullable",
        "providerStatus text nullable",
        "providerCreatedAt dateTime nullable",
        "providerStartedAt dateTime nullable",
        "providerCompletedAt dateTime nullable",
        "metadata json nullable",
        "idempotencyKey text nullable",
        "sourceDevice text nullable",
        "usageStage text nullable",
      ],
      [
        optionalOne("transcript", "Transcript", "transcriptId", "aiUsageEvents"),
        optionalOne("execution", "Execution", "executionId", "aiUsageEvents"),
        optionalOne("stepResult", "StepResult", "stepResultId", "aiUsageEvents"),
      ],
      [["idempotencyKey"]],
    ),
    model(
      "AdHocStep",
      [
        "id cuid default",
        "transcriptId text",
        "title text",
        "description text nullable",
        "status StepStatus default",
        "createdAt dateTime default",
        "startedAt dateTime nullable",
        "completedAt dateTime nullable",
        "error text nullable",
        "input json nullable",
        "output json nullable",
        "metadata json nullable",
      ],
      [one("transcript", "Transcript", "transcriptId", "adHocSteps")],
    ),
    model(
      "Comparison",
      [
        "id cuid default",
        "projectId text",
        "name text",
        "description text nullable",
        "transcriptAId text",
        "transcriptBId text",
        "createdAt dateTime default",
        "metrics json nullable",
        "userRating text nullable",
        "userNotes text nullable",
      ],
      [
        one("project", "Project", "projectId", "comparisons"),
        one("transcriptA", "Transcript", "transcriptAId", "comparisonA"),
        one("transcriptB", "Transcript", "transcriptBId", "comparisonB"),
      ],
    ),
    model(
      "UserContext",
      [
        "id cuid default",
        "userId text",
        "name text",
        "description text nullable",
        "createdAt dateTime default",
        "updatedAt dateTime default",
      ],
      [
        many("rules", "ContextRule", "userContext"),
        many("executions", "Execution", "userContext"),
        many("transcriptContexts", "TranscriptContext", "userContext"),
      ],
    ),
    model(
      "ContextRule",
      [
        "id cuid default",
        "userContextId text",
        "name text",
        "description text nullable",
        "prompt text",
        "llmPromptId text nullable",
        "order int",
        "isActive bool default",
      ],
      [
        one("userContext", "UserContext", "userContextId", "rules"),
        optionalOne("llmPrompt", "LlmPrompt", "llmPromptId", "contextRules"),
      ],
      [["userContextId", "order"]],
    ),
    model(
      "ProjectContext",
      [
        "id cuid default",
        "projectId text",
        "name text",
        "description text nullable",
        "createdAt dateTime default",
        "updatedAt dateTime default",
        "entities json",
      ],
      [
        one("project", "Project", "projectId", "contexts"),
        many("executions", "Execution", "projectContext"),
        many("transcriptContexts", "TranscriptContext", "projectContext"),
      ],
    ),
    model(
      "TranscriptContext",
      [
        "id cuid default",
        "transcriptId text",
        "userContextId text nullable",
        "projectContextId text nullable",
        "appliedAt dateTime default",
      ],
      [
        one("transcript", "Transcript", "transcriptId", "contextApplications"),
        optionalOne("userContext", "UserContext", "userContextId", "transcriptContexts"),
        optionalOne("projectContext", "ProjectContext", "projectContextId", "transcriptContexts"),
      ],
    ),
    model(
      "Scorecard",
      [
        "id cuid default",
        "recipeId text",
        "sourceFileId text",
        "executionId text",
        "wer float nullable",
        "speakerAccuracy float nullable",
        "processingTime int",
        "cost float nullable",
        "tokensUsed int nullable",
        "overallQuality float nullable",
        "transcriptQuality float nullable",
        "speakerQuality float nullable",
        "grammarQuality float nullable",
        "userRating int nullable",
        "userNotes text nullable",
        "createdAt dateTime default",
      ],
      [
        one("recipe", "Recipe", "recipeId", "scorecards"),
        one("sourceFile", "SourceFile", "sourceFileId", "scorecards"),
        one("execution", "Execution", "executionId", "scorecards"),
      ],
      [["executionId"], ["recipeId", "sourceFileId", "executionId"]],
    ),
    model(
      "TranscriptEdit",
      [
        "id cuid default",
        "transcriptId text",
        "editorId text",
        "editTime dateTime default",
        "description text nullable",
        "editType EditType",
        "changeData json",
      ],
      [one("transcript", "Transcript", "transcriptId", "edits")],
    ),
    model(
      "LlmModel",
      [
        "id cuid default",
        "provider text",
        "modelName text",
        "version text nullable",
        "maxTokens int nullable",
        "inputCostPerToken float nullable",
        "outputCostPerToken float nullable",
        "isActive bool default",
        "createdAt dateTime default",
        "updatedAt dateTime default",
      ],
      [
        many("recipeSteps", "RecipeStep", "llmModel"),
        many("prompts", "LlmPrompt", "llmModel"),
        many("executions", "Execution", "llmModel"),
        many("stepResults", "StepResult", "llmModel"),
      ],
      [["provider", "modelName", "version"]],
    ),
    model(
      "LlmPrompt",
      [
        "id cuid default",
        "name text",
        "description text nullable",
        "template text",
        "version int default",
        "category text nullable",
        "isActive bool default",
        "createdAt dateTime default",
        "updatedAt dateTime default",
        "llmModelId text nullable",
      ],
      [
        optionalOne("llmModel", "LlmModel", "llmModelId", "prompts"),
        many("contextRules", "ContextRule", "llmPrompt"),
        many("recipeSteps", "RecipeStep", "llmPrompt"),
        many("stepResults", "StepResult", "llmPrompt"),
      ],
      [["name", "version"]],
    ),
    model(
      "UserSettings",
      [
        "id cuid default",
        "userId text",
        "email text nullable",
        "replicateToken text nullable",
        "hfToken text nullable",
        "defaultPromptId text nullable",
        "debugConsole bool default",
        "createdAt dateTime default",
        "updatedAt dateTime default",
      ],
      [],
      [["userId"]],
    ),
  ],
};
