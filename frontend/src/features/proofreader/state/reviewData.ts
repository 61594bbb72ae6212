// The reviewer's work as the transcript columns hold it, and the readers of those columns. Every
// reader is total: a missing, empty or malformed value gives a default, never an error, so the
// page keeps working with whatever it could read.
import type { WordJson } from "@qeb/pipeline";
import type { Transcript, WaveformPeaksDto } from "@/api/records";
import { isUsableStoredPeaks, toPeakArrays } from "@/domain/pipelineProgress/pipelineProgress";
import { isTrmPath, type ChannelConfigEntry } from "@/features/playback";
import { isSettled, polishWordTimings, speakerDisplayLabel } from "./editorHelpers";

export interface Checkpoint {
  id: string;
  time: number;
  note?: string;
}

export interface SelectionAlternative {
  kind: "alt-transcription";
  id: string;
  createdAt: string;
  source: "mix" | "channel";
  range: { start: number; end: number };
  channelIndex: number | null;
  words: WordJson[];
  [extra: string]: unknown;
}

export type { ChannelConfigEntry };

export interface SpeakerParagraph {
  speaker: string;
  words: WordJson[];
  start: number;
  end: number;
}

/** A paragraph as the editor hands an edited list over. */
export interface ParagraphEdit {
  speaker: string;
  start: number;
  end: number;
  text?: string;
}

export interface ChannelFilesInfo {
  allMixPath?: string;
  channelPaths?: string[];
}

export interface PeaksDisplay {
  duration: number;
  min: Float32Array;
  max: Float32Array;
}

export interface ChannelVolumeSeries {
  ch: number;
  rms: number[];
}

export interface OvertalkRegion {
  start: number;
  end: number;
  channels: number[];
}

const isNum = (v: unknown): v is number => typeof v === "number";
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function parseJson(text: unknown): unknown {
  if (typeof text !== "string" || text.trim() === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

const randomBase36 = (n: number) => {
  let out = "";
  while (out.length < n) out += Math.random().toString(36).slice(2);
  return out.slice(0, n);
};

export const newCheckpointId = (now = Date.now()) => `cp_${now}_${randomBase36(5)}`;
export const newAlternativeId = (now = Date.now()) => `alt_${now}_${randomBase36(5)}`;

const validSpan = (w: WordJson) => Number.isFinite(w.start) && Number.isFinite(w.end) && w.end > w.start;

/** Fills every run of words without a usable span evenly between its valid neighbours. */
export function fillInvalidTimings(words: readonly WordJson[]): WordJson[] {
  const out = words.slice();
  let total = 0;
  let valid = 0;
  for (const w of out) {
    if (validSpan(w)) {
      total += w.end - w.start;
      valid += 1;
    }
  }
  const mean = valid > 0 ? total / valid : 0.35;
  let i = 0;
  while (i < out.length) {
    if (validSpan(out[i]!)) {
      i += 1;
      continue;
    }
    let j = i;
    while (j < out.length && !validSpan(out[j]!)) j += 1;
    const n = j - i;
    const left = i > 0 ? out[i - 1]!.end : 0;
    let right = j < out.length ? out[j]!.start : Number.NaN;
    if (!(right > left)) right = left + mean * n;
    const step = (right - left) / n;
    for (let k = 0; k < n; k++) {
      const start = left + k * step;
      const end = k === n - 1 ? right : left + (k + 1) * step;
      out[i + k] = { ...out[i + k]!, start, end: Math.max(end, start + 0.01) };
    }
    i = j;
  }
  return out;
}

/** Finite times with end > start for every word, then the shared light polish. A list that
 *  needs neither (every save of a list repaired before) is returned as it is, the same array:
 *  no copy of a long hearing's words per save. */
export function repairWordTimings(words: readonly WordJson[]): WordJson[] {
  if (words.length === 0) return [];
  if (words.every(isSettled)) return words as WordJson[];
  const repaired = polishWordTimings(fillInvalidTimings(words), 0.1);
  // A word the repair did not move stays the same object, so views that compare words by
  // identity (the editor's blocks) do not redraw the whole transcript after every save.
  return repaired.map((r, i) => {
    const w = words[i]!;
    return r.start === w.start && r.end === w.end && r.word === w.word ? w : r;
  });
}

function labelLookup(config: readonly ChannelConfigEntry[] | null | undefined): Map<number, string> {
  const map = new Map<number, string>();
  for (const entry of config ?? []) {
    if (typeof entry.label === "string" && entry.label !== "" && !map.has(entry.index)) map.set(entry.index, entry.label);
  }
  return map;
}

/** The label a word shows: its channel's configured label, else its own speaker's name. */
export function wordSpeakerLabel(word: WordJson, labels: Map<number, string>): string {
  if (isNum(word.channel)) {
    const label = labels.get(word.channel);
    if (label) return label;
  }
  return speakerDisplayLabel(word.speaker);
}

export function channelLabelLookup(config: readonly ChannelConfigEntry[] | null | undefined) {
  return labelLookup(config);
}

/** Runs of words whose trimmed speaker value is equal; a paragraph mark keeps runs apart. */
export function deriveSpeakerParagraphs(
  words: readonly WordJson[],
  config: readonly ChannelConfigEntry[] | null | undefined,
): SpeakerParagraph[] {
  if (words.length === 0) return [];
  const labels = labelLookup(config);
  const out: SpeakerParagraph[] = [];
  const keyOf = (w: WordJson) => (typeof w.speaker === "string" ? w.speaker.trim() : "");
  let key = keyOf(words[0]!);
  let run: WordJson[] = [];
  let start = words[0]!.start;
  let end = start;
  const close = () => out.push({ speaker: wordSpeakerLabel(run[0]!, labels), words: run, start, end });
  for (const w of words) {
    const k = keyOf(w);
    if (k !== key && run.length > 0) {
      close();
      run = [];
      start = w.start;
      key = k;
    }
    run.push(w);
    end = w.end;
  }
  if (run.length > 0) close();
  return out;
}

export function readCheckpoints(text: string | null | undefined): Checkpoint[] {
  const parsed = parseJson(text);
  if (!Array.isArray(parsed)) return [];
  const out: Checkpoint[] = [];
  for (const el of parsed) {
    if (!isObj(el)) continue;
    const time = el.time === undefined || el.time === null ? 0 : Number(el.time);
    if (!Number.isFinite(time)) continue;
    const cp: Checkpoint = { id: el.id !== undefined && el.id !== null ? String(el.id) : newCheckpointId(), time };
    if (typeof el.note === "string") cp.note = el.note;
    out.push(cp);
  }
  return out;
}

export const writeCheckpoints = (list: readonly Checkpoint[]) =>
  JSON.stringify(list.map((cp) => (cp.note === undefined ? { id: cp.id, time: cp.time } : { id: cp.id, time: cp.time, note: cp.note })));

export function readAlternatives(text: string | null | undefined): SelectionAlternative[] {
  const parsed = parseJson(text);
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((el): el is SelectionAlternative => isObj(el) && el.kind === "alt-transcription");
}

export const writeAlternatives = (list: readonly SelectionAlternative[]) => JSON.stringify(list);

/** The reviewer's own notes text (`notes_json` before `notesJson`). */
export function readReviewerNotes(record: Partial<Transcript> & { notes_json?: unknown }): string {
  const text = record.notes_json ?? record.notesJson;
  const parsed = typeof text === "string" && text.trim() !== "" ? parseJson(text) : undefined;
  if (!isObj(parsed)) return "";
  return typeof parsed.proofreaderSummary === "string" ? parsed.proofreaderSummary : "";
}

export const writeReviewerNotes = (notes: string) => JSON.stringify({ proofreaderSummary: notes });

export function readChannelConfig(text: string | null | undefined): ChannelConfigEntry[] | null {
  const parsed = parseJson(text);
  return Array.isArray(parsed) ? (parsed as ChannelConfigEntry[]) : null;
}

export const writeChannelConfig = (list: readonly ChannelConfigEntry[]) => JSON.stringify(list);

export { isTrmPath };

export function readChannelFiles(record: Pick<Transcript, "channelFiles" | "fileUrl">): ChannelFilesInfo {
  const parsed = parseJson(record.channelFiles);
  if (isObj(parsed)) {
    const paths = Array.isArray(parsed.channelPaths) ? parsed.channelPaths.filter((p): p is string => typeof p === "string") : [];
    const mix = typeof parsed.allMixPath === "string" ? parsed.allMixPath : "";
    if (paths.length > 0 || mix !== "") {
      const out: ChannelFilesInfo = {};
      if (mix !== "") out.allMixPath = mix;
      if (paths.length > 0) out.channelPaths = paths;
      return out;
    }
  }
  if (isTrmPath(record.fileUrl)) return { allMixPath: record.fileUrl! };
  return {};
}

/** The signature under which computed channel peaks are remembered. */
export const channelFilesSignature = (files: ChannelFilesInfo) =>
  `${files.allMixPath ?? ""}\n${(files.channelPaths ?? []).join("|")}`;

type RecordWithSnake = Partial<Transcript> & { channel_peaks_json?: unknown; channel_volume_data?: unknown; overtalk_regions?: unknown };

export function readChannelPeaks(record: RecordWithSnake): Record<string, WaveformPeaksDto> | null {
  const text = record.channelPeaksJson ?? record.channel_peaks_json;
  const parsed = parseJson(text);
  return isObj(parsed) ? (parsed as Record<string, WaveformPeaksDto>) : null;
}

export function readChannelVolumeSeries(record: RecordWithSnake): ChannelVolumeSeries[] | null {
  const raw = record.channelVolumeData ?? record.channel_volume_data;
  const parsed = typeof raw === "string" ? parseJson(raw) : raw;
  if (!Array.isArray(parsed)) return null;
  return parsed.every((el) => isObj(el) && isNum(el.ch) && Array.isArray(el.rms)) ? (parsed as ChannelVolumeSeries[]) : null;
}

export function readOvertalkRegions(record: RecordWithSnake): OvertalkRegion[] {
  const parsed = parseJson(record.overtalk_regions ?? record.overtalkRegions);
  return Array.isArray(parsed) ? (parsed as OvertalkRegion[]) : [];
}

export function readCurrentStep(record: Pick<Transcript, "stepResults">): string | null {
  const parsed = parseJson(record.stepResults);
  if (!Array.isArray(parsed) || parsed.length === 0) return null;
  const last = parsed[parsed.length - 1];
  if (!isObj(last)) return null;
  if (typeof last.stepName === "string" && last.stepName !== "") return last.stepName;
  if (typeof last.stepId === "string" && last.stepId !== "") return last.stepId;
  return null;
}

/** Peaks the waveform can draw: a positive duration and two equal arrays of 2+ values (of
 *  `bins` values when bins is given). */
export const isUsablePeaks = (peaks: Partial<WaveformPeaksDto> | null | undefined): peaks is WaveformPeaksDto => isUsableStoredPeaks(peaks);

export const toPeaksDisplay = (peaks: WaveformPeaksDto): PeaksDisplay => toPeakArrays(peaks);
