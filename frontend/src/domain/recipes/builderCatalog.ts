// User-built processing graphs: the step palette, the starter templates, the row operations of the
// builder dialog and the compiler that turns rows into a recipe the pipeline engine can run.
//
// A graph is a list of rows, each naming a palette key and the earlier rows it waits on. Rows in
// the dialog are always normalised (every row after the first waits on something earlier, nothing
// points at itself or forward). Rows read back from storage are outside data: the compiler checks
// them before normalising, so a stored graph that points forward, at itself or past its end is
// refused rather than silently run as a different graph.

import {
  AudioToMp3Step,
  ChannelBasedSpeakerAssignmentStep,
  ChannelVolumeAnalysisStep,
  SaveTranscriptStep,
  SpeakerSummaryStep,
  SpellingLocationCheckStep,
  TrmFourChannelSplitStep,
  WhisperXTranscriptionStep,
  type PipelineStep,
  type RecipeDefinition,
} from "@qeb/pipeline";
import { ChannelSplitToAudioAdapter, MergeWordJsonArraysAdapter, TakeFirstFileAdapter } from "./builderAdapters";
import { builderRowId } from "./builderIds";

export interface BuilderRow {
  paletteKey: string;
  dependsOnIndices: number[];
}

export type PaletteGroup = "source" | "trm" | "asr" | "post" | "save";

export interface PaletteEntry {
  key: string;
  name: string;
  inputType: string;
  outputType: string;
  adapter: boolean;
  group: PaletteGroup;
}

export interface BuilderTemplate {
  id: string;
  title: string;
  description: string;
  rows: BuilderRow[];
}

interface PaletteItem extends PaletteEntry {
  label: string;
  create: () => PipelineStep;
}

const channelItem = (k: number): PaletteItem => ({
  key: `channel-split-to-channel-${k}`,
  name: `Use channel ${k + 1} (adapter)`,
  inputType: "ChannelSplitOutput",
  outputType: "AudioLocation",
  adapter: true,
  group: "trm",
  label: `Ch ${k + 1} → AudioLocation`,
  create: () => new ChannelSplitToAudioAdapter(k),
});

// Every create() makes a new step: built-in recipes share their step objects, and the compiler
// sets ids and parents on what it gets.
const PALETTE: readonly PaletteItem[] = [
  { key: "array-to-first", name: "Take first file (adapter)", inputType: "AudioLocationArray", outputType: "AudioLocation", adapter: true, group: "source", label: "First file", create: () => new TakeFirstFileAdapter() },
  { key: "audio-to-mp3", name: "Audio to MP3", inputType: "AudioLocationArray", outputType: "AudioLocation", adapter: false, group: "source", label: "Audio → MP3", create: () => new AudioToMp3Step() },
  { key: "trm-4ch-split", name: "TRM 4-Channel Split", inputType: "AudioLocation", outputType: "ChannelSplitOutput", adapter: false, group: "trm", label: "TRM 4ch split", create: () => new TrmFourChannelSplitStep() },
  { key: "channel-split-to-audio", name: "Use combined mix (adapter)", inputType: "ChannelSplitOutput", outputType: "AudioLocation", adapter: true, group: "trm", label: "Mix → AudioLocation", create: () => new ChannelSplitToAudioAdapter() },
  channelItem(0),
  channelItem(1),
  channelItem(2),
  channelItem(3),
  { key: "channel-volume-analysis", name: "Channel Volume Analysis", inputType: "ChannelSplitOutput", outputType: "ChannelSplitOutput", adapter: false, group: "trm", label: "Channel volume", create: () => new ChannelVolumeAnalysisStep() },
  { key: "whisperx-transcription", name: "WhisperX Transcription", inputType: "AudioLocation", outputType: "WordJsonArray", adapter: false, group: "asr", label: "WhisperX", create: () => new WhisperXTranscriptionStep() },
  { key: "merge-word-json-arrays", name: "Merge Transcripts", inputType: "WordJsonArrayArray", outputType: "WordJsonArray", adapter: true, group: "asr", label: "Merge transcripts", create: () => new MergeWordJsonArraysAdapter() },
  { key: "speaker-summary", name: "Speaker Summary", inputType: "WordJsonArray", outputType: "WordJsonArray", adapter: false, group: "post", label: "Speaker summary", create: () => new SpeakerSummaryStep() },
  { key: "channel-based-speaker-assignment", name: "Channel-Based Speaker Assignment", inputType: "WordJsonArray", outputType: "WordJsonArray", adapter: false, group: "post", label: "Channel speaker assignment", create: () => new ChannelBasedSpeakerAssignmentStep() },
  { key: "spelling-location-check", name: "Spelling & Location Check", inputType: "WordJsonArray", outputType: "WordJsonArray", adapter: false, group: "post", label: "Spellcheck", create: () => new SpellingLocationCheckStep() },
  { key: "save-transcript", name: "Save Transcript", inputType: "WordJsonArray", outputType: "WordJsonArray", adapter: false, group: "save", label: "Save", create: () => new SaveTranscriptStep() },
];

const PALETTE_BY_KEY = new Map(PALETTE.map((p) => [p.key, p]));

/** The palette, in display order. */
export const recipeBuilderCatalog: readonly PaletteEntry[] = PALETTE.map(
  ({ key, name, inputType, outputType, adapter, group }) => ({ key, name, inputType, outputType, adapter, group }),
);

/** Palette groups in display order, with their headings. */
export const PALETTE_GROUPS: readonly { id: PaletteGroup; heading: string }[] = [
  { id: "source", heading: "Source" },
  { id: "trm", heading: "TRM & channels" },
  { id: "asr", heading: "Transcription" },
  { id: "post", heading: "Post-process" },
  { id: "save", heading: "Save" },
];

// Rows written as [key, dependencies].
const rowsOf = (spec: [string, number[]][]): BuilderRow[] =>
  spec.map(([paletteKey, dependsOnIndices]) => ({ paletteKey, dependsOnIndices }));

export const BUILDER_TEMPLATES: readonly BuilderTemplate[] = [
  {
    id: "simple",
    title: "Simple",
    description: "Normalize to MP3, run WhisperX on that file, then save the transcript.",
    rows: rowsOf([["audio-to-mp3", []], ["whisperx-transcription", [0]], ["save-transcript", [1]]]),
  },
  {
    id: "simple-speaker-summary",
    title: "Simple + speaker summary",
    description: "Same as Simple, plus speaker summary metadata (segments for UI) before save.",
    rows: rowsOf([["audio-to-mp3", []], ["whisperx-transcription", [0]], ["speaker-summary", [1]], ["save-transcript", [2]]]),
  },
  {
    id: "trm-combined-mix",
    title: "TRM → combined mix → WhisperX",
    description: "Pick first file, split TRM to channels, use the combined mix for one WhisperX pass, then save.",
    rows: rowsOf([
      ["array-to-first", []],
      ["trm-4ch-split", [0]],
      ["channel-split-to-audio", [1]],
      ["whisperx-transcription", [2]],
      ["save-transcript", [3]],
    ]),
  },
  {
    id: "trm-volume-speakers",
    title: "TRM + volume + channel speakers",
    description: "Split TRM, analyze channel volume, transcribe mix, assign speakers from channels, save.",
    rows: rowsOf([
      ["array-to-first", []],
      ["trm-4ch-split", [0]],
      ["channel-volume-analysis", [1]],
      ["channel-split-to-audio", [1]],
      ["whisperx-transcription", [3]],
      ["channel-based-speaker-assignment", [4]],
      ["save-transcript", [5]],
    ]),
  },
  {
    id: "with-spellcheck",
    title: "Simple + spellcheck",
    description: "Normalize, WhisperX, spelling and location pass, then save.",
    rows: rowsOf([
      ["audio-to-mp3", []],
      ["whisperx-transcription", [0]],
      ["spelling-location-check", [1]],
      ["save-transcript", [2]],
    ]),
  },
];

/** The rows a new graph starts with. */
export const DEFAULT_BUILDER_ROWS: readonly BuilderRow[] = BUILDER_TEMPLATES[1]!.rows;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The palette key of a stored row as text (for messages); malformed rows give their JSON. */
function keyOf(row: unknown): string {
  if (isObject(row)) return typeof row.paletteKey === "string" ? row.paletteKey : String(JSON.stringify(row.paletteKey ?? null));
  return String(JSON.stringify(row ?? null));
}

function rawIndices(row: unknown): unknown[] {
  if (!isObject(row)) return [];
  return Array.isArray(row.dependsOnIndices) ? row.dependsOnIndices : [];
}

/**
 * Each row at index i waits on its own indices de-duplicated, restricted to integers
 * 0 ≤ x < i and sorted; a row after the first left with none waits on the row before it. Never
 * throws: malformed rows (stored data) keep their key as text and lose what is not an index.
 */
export function normalizeBuilderRows(rows: readonly unknown[]): BuilderRow[] {
  return rows.map((row, i) => {
    const kept = new Set<number>();
    for (const x of rawIndices(row)) if (typeof x === "number" && Number.isInteger(x) && x >= 0 && x < i) kept.add(x);
    const dependsOnIndices = [...kept].sort((a, b) => a - b);
    if (dependsOnIndices.length === 0 && i > 0) dependsOnIndices.push(i - 1);
    return { paletteKey: keyOf(row), dependsOnIndices };
  });
}

/** Moves one row and carries every dependency along with the row it names. */
export function moveBuilderRow(rows: readonly BuilderRow[], from: number, to: number): BuilderRow[] {
  if (!Number.isInteger(from) || from < 0 || from >= rows.length) return [...rows];
  const order = rows.map((_, i) => i);
  order.splice(from, 1);
  order.splice(Math.max(0, Math.min(to, order.length)), 0, from);
  const newIndexOf = new Map(order.map((oldIndex, newIndex) => [oldIndex, newIndex]));
  const moved = order.map((oldIndex) => {
    const row = rows[oldIndex]!;
    return { paletteKey: row.paletteKey, dependsOnIndices: row.dependsOnIndices.map((d) => newIndexOf.get(d) ?? -1) };
  });
  return normalizeBuilderRows(moved);
}

/** Drops one row and every reference to it; later rows' references shift down by one. */
export function removeBuilderRow(rows: readonly BuilderRow[], index: number): BuilderRow[] {
  const kept = rows
    .filter((_, i) => i !== index)
    .map((row) => ({
      paletteKey: row.paletteKey,
      dependsOnIndices: row.dependsOnIndices.filter((d) => d !== index).map((d) => (d > index ? d - 1 : d)),
    }));
  return normalizeBuilderRows(kept);
}

/** The short label of a row's step, used on step cards and in the lanes view. */
export function builderRowLabel(row: Pick<BuilderRow, "paletteKey">): string {
  return PALETTE_BY_KEY.get(row.paletteKey)?.label ?? row.paletteKey;
}

/** What a step card says about a row's parents; nothing for the first row. */
export function dependencySummary(row: BuilderRow, index: number): string | undefined {
  if (index === 0) return undefined;
  if (row.dependsOnIndices.length === 0) return `After step ${index} (linear)`;
  return `Depends on ${row.dependsOnIndices.map((d) => `#${d + 1}`).join(", ")}`;
}

/** Rows grouped by depth in the graph: rows of one wave can run side by side. */
export function builderWaves(rows: readonly BuilderRow[]): number[][] {
  const levels: number[] = [];
  rows.forEach((row, i) => {
    if (i === 0) levels.push(0);
    else if (row.dependsOnIndices.length === 0) levels.push(levels[i - 1]! + 1);
    else levels.push(1 + Math.max(...row.dependsOnIndices.map((d) => levels[d] ?? 0)));
  });
  const waves: number[][] = [];
  levels.forEach((level, i) => (waves[level] ??= []).push(i));
  return waves.filter((w) => w !== undefined);
}

/** A new step for a palette key, labelled with the builder's id and parents. */
export function stepFromPaletteKey(key: string, id: string, dependsOn?: string[]): PipelineStep {
  const item = PALETTE_BY_KEY.get(key);
  if (!item) throw new Error(`Unknown palette step: ${key}`);
  const step = item.create();
  step.id = id;
  // Some step classes name fixed parents of their own; a builder row's parents replace them, and
  // a row without parents takes the recipe's input.
  if (dependsOn && dependsOn.length > 0) step.dependsOn = [...dependsOn];
  else delete step.dependsOn;
  return step;
}

/** The first problem with the edges between compiled steps, or undefined. */
export function validateBuilderRows(steps: readonly PipelineStep[]): string | undefined {
  if (steps.length === 0) return "No steps";
  const byId = new Map<string, PipelineStep>();
  for (const s of steps) if (!byId.has(s.id)) byId.set(s.id, s);
  for (let i = 0; i < steps.length; i++) {
    const step = steps[i]!;
    const parents = step.dependsOn && step.dependsOn.length > 0 ? step.dependsOn : i > 0 ? [steps[i - 1]!.id] : [];
    for (const parentId of parents) {
      const parent = byId.get(parentId);
      if (!parent) return `Step "${step.name}" depends on unknown id "${parentId}"`;
      if (parent.outputType !== step.inputType && step.inputType !== `${parent.outputType}Array`) {
        return `Type mismatch: "${step.name}" expects ${step.inputType} but "${parent.name}" outputs ${parent.outputType}`;
      }
    }
  }
  return undefined;
}

const indexText = (x: unknown): string => (typeof x === "number" ? String(x) : String(JSON.stringify(x ?? null)));

/** Refuses stored rows this builder never writes, in row order: an index that is not an integer
 *  or points at the row itself, forward (a cycle) or past the list (dangling), and a key that is
 *  not in the palette. Normalising would otherwise run them silently as a different graph. */
function checkStoredRows(rows: readonly unknown[]): void {
  rows.forEach((row, m) => {
    const deps = isObject(row) ? row.dependsOnIndices : undefined;
    if (deps !== undefined && deps !== null) {
      if (!Array.isArray(deps)) throw new Error(`Invalid dependsOn index ${indexText(deps)} for step ${m}`);
      for (const x of deps) {
        if (typeof x !== "number" || !Number.isInteger(x) || x < 0 || x >= m) {
          throw new Error(`Invalid dependsOn index ${indexText(x)} for step ${m}`);
        }
      }
    }
    const key = keyOf(row);
    if (!PALETTE_BY_KEY.has(key)) throw new Error(`Unknown palette step: ${key}`);
  });
}

export interface CompileOptions {
  /** The clock for the recipe id (epoch milliseconds). */
  now?: () => number;
}

/** Turns builder rows into a recipe for the pipeline engine; throws with the reason it cannot. */
export function compileAdhocRecipe(rows: readonly unknown[], options: CompileOptions = {}): RecipeDefinition {
  if (!Array.isArray(rows)) throw new Error("Recipe steps are not a list");
  checkStoredRows(rows);
  const normalized = normalizeBuilderRows(rows);
  const ids = normalized.map((row, m) => builderRowId(row.paletteKey, m));
  const steps = normalized.map((row, m) => {
    const parents = row.dependsOnIndices.map((x) => {
      if (x < 0 || x >= m) throw new Error(`Invalid dependsOn index ${x} for step ${m}`);
      return ids[x]!;
    });
    return stepFromPaletteKey(row.paletteKey, ids[m]!, parents.length > 0 ? parents : undefined);
  });
  const problem = validateBuilderRows(steps);
  if (problem) throw new Error(problem);
  return {
    id: `adhoc-${(options.now ?? Date.now)()}`,
    name: "Ad-hoc recipe",
    description: "Built in RecipeBuilder",
    inputType: steps[0]!.inputType,
    outputType: steps[steps.length - 1]!.outputType,
    costEstimate: steps.reduce((sum, s) => sum + (s.costEstimate ?? 0), 0),
    executionTimeout: 300000,
    maxConcurrency: 4,
    steps,
  };
}

/** The rows of a saved recipe's stored JSON text, as they are (outside data: normalise them to
 *  edit, compile them to run). Throws the parse error, or when the text holds no list. */
export function parseBuilderRowsJson(rowsJson: string): unknown[] {
  const rows: unknown = JSON.parse(rowsJson);
  if (!Array.isArray(rows)) throw new Error("Recipe steps are not a list");
  return rows;
}
