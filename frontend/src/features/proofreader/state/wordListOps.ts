// Operations that change the word list (or the channel configuration) as a whole. Each is a
// pure function of the current list: the page applies the result and writes it.
import { argmaxWithGap, normalizeRelativeRms, type WordJson } from "@qeb/pipeline";
import { PARAGRAPH_MARK } from "./editorHelpers";
import { type ChannelConfigEntry, deriveSpeakerParagraphs, type ParagraphEdit, type SpeakerParagraph } from "./reviewData";

export interface TimeRange {
  start: number;
  end: number;
}

const num = (v: unknown, fallback: number) => (typeof v === "number" && !Number.isNaN(v) ? v : fallback);

/** A word overlaps a range when it ends after the range starts and starts before it ends; a
 *  missing start counts as 0 and a missing end as the start. */
export function overlaps(word: WordJson, range: TimeRange): boolean {
  const start = num(word.start, 0);
  const end = num(word.end, start);
  return end > range.start && start < range.end;
}

const byStart = (a: WordJson, b: WordJson) => num(a.start, 0) - num(b.start, 0);

/** Speakers follow a renamed channel label: words of a channel whose label changed take it. */
export function relabelWordsForConfig(
  words: readonly WordJson[],
  previous: readonly ChannelConfigEntry[],
  next: readonly ChannelConfigEntry[],
): WordJson[] | null {
  if (words.length === 0 || previous.length === 0) return null;
  const before = new Map(previous.map((e) => [e.index, e.label]));
  const renamed = new Map<number, string>();
  for (const e of next) {
    if (typeof e.label === "string" && e.label !== "" && e.label !== before.get(e.index)) renamed.set(e.index, e.label);
  }
  if (renamed.size === 0) return null;
  let changed = false;
  const out = words.map((w) => {
    const label = typeof w.channel === "number" ? renamed.get(w.channel) : undefined;
    if (label === undefined || w.speaker === label) return w;
    changed = true;
    return { ...w, speaker: label };
  });
  return changed ? out : null;
}

/** Generic labels ("" or "Channel n") take the names inferred from the words (by channel index,
 *  as `inferChannelNamesFromSpeakers` gives them); null when none changed. */
export function autoLabelConfig(
  config: readonly ChannelConfigEntry[],
  inferred: ReadonlyMap<number, string> | ReadonlyArray<string | null> | Readonly<Record<number, string>>,
): ChannelConfigEntry[] | null {
  if (config.length === 0) return null;
  const get = (i: number): string | null | undefined =>
    inferred instanceof Map ? inferred.get(i) : (inferred as Readonly<Record<number, string | null>>)[i];
  let changed = false;
  const out = config.map((e) => {
    const label = (e.label ?? "").trim();
    const name = (get(e.index) ?? "").trim();
    if ((label === "" || label === `Channel ${e.index + 1}`) && name !== "" && name !== e.label) {
      changed = true;
      return { ...e, label: name };
    }
    return e;
  });
  return changed ? out : null;
}

export type RenameScope = "segment" | string;

export interface SpeakerRename {
  newLabel: string;
  scope: RenameScope;
  globalWordIndices?: number[];
  originalLabel?: string;
}

/** A rename from the transcript: the words (and, for a global rename, the channel labels). */
export function renameSpeaker(
  words: readonly WordJson[],
  config: readonly ChannelConfigEntry[],
  rename: SpeakerRename,
): { words: WordJson[]; config: ChannelConfigEntry[] | null } | null {
  const label = rename.newLabel.trim();
  if (label === "") return null;
  if (rename.scope === "segment") {
    const indices = (rename.globalWordIndices ?? []).filter((i) => Number.isInteger(i) && i >= 0 && i < words.length);
    if (indices.length === 0) return null;
    const out = words.slice();
    for (const i of indices) out[i] = { ...out[i]!, speaker: label };
    return { words: out, config: null };
  }
  const original = (rename.originalLabel ?? "").trim();
  if (original === "") return null;
  const out = words.map((w) => ((typeof w.speaker === "string" ? w.speaker.trim() : "") === original ? { ...w, speaker: label } : w));
  let nextConfig: ChannelConfigEntry[] | null = null;
  if (config.length > 0 && config.some((e) => (e.label ?? "").trim() === original)) {
    nextConfig = config.map((e) => ((e.label ?? "").trim() === original ? { ...e, label } : e));
  }
  return { words: out, config: nextConfig };
}

export function renameSpeakerInRange(words: readonly WordJson[], range: TimeRange, newLabel: string): WordJson[] | null {
  const label = newLabel.trim();
  if (label === "") return null;
  return words.map((w) => (overlaps(w, range) ? { ...w, speaker: label } : w));
}

/** Marks the first word at or after t as the start of a new paragraph of the same speaker. */
export function splitParagraphAt(
  words: readonly WordJson[],
  paragraphs: readonly SpeakerParagraph[],
  t: number,
): WordJson[] | null {
  const p = paragraphs.find((para) => para.start < t && t < para.end);
  if (!p) return null;
  if (t - p.start < 0.1 || p.end - t < 0.1) return null;
  const i = words.findIndex((w) => w.start >= t);
  if (i < 0) return null;
  const out = words.slice();
  out[i] = { ...out[i]!, speaker: `${out[i]!.speaker ?? ""}${PARAGRAPH_MARK}` };
  return out;
}

/** Applies an edited paragraph list: each word takes the speaker of the paragraph its midpoint
 *  falls in, with a paragraph mark when that paragraph repeats the previous one's speaker. */
export function applyParagraphs(words: readonly WordJson[], paragraphs: readonly ParagraphEdit[]): WordJson[] {
  if (paragraphs.length === 0) return words.slice();
  let p = 0;
  return words.map((w) => {
    const start = num(w.start, 0);
    const mid = (start + num(w.end, start)) / 2;
    while (p < paragraphs.length - 1 && mid >= paragraphs[p]!.end) p += 1;
    const para = paragraphs[p]!;
    if (mid < para.start || mid > para.end) return w;
    const repeat = p > 0 && paragraphs[p - 1]!.speaker === para.speaker;
    const speaker = repeat ? `${para.speaker}${PARAGRAPH_MARK}` : para.speaker;
    return w.speaker === speaker ? w : { ...w, speaker };
  });
}

const paragraphText = (p: SpeakerParagraph) => p.words.map((w) => w.word).join(" ");

/** Joins a paragraph with the next one when both have the same speaker. */
export function mergeWithNext(
  words: readonly WordJson[],
  paragraphs: readonly SpeakerParagraph[],
  startTime: number,
): WordJson[] | null {
  const i = paragraphs.findIndex((p) => p.start === startTime);
  if (i < 0 || i === paragraphs.length - 1) return null;
  const a = paragraphs[i]!;
  const b = paragraphs[i + 1]!;
  if (a.speaker !== b.speaker) return null;
  const edits: ParagraphEdit[] = [];
  paragraphs.forEach((p, k) => {
    if (k === i) edits.push({ speaker: a.speaker, start: a.start, end: b.end, text: `${paragraphText(a)} ${paragraphText(b)}` });
    else if (k !== i + 1) edits.push({ speaker: p.speaker, start: p.start, end: p.end, text: paragraphText(p) });
  });
  return applyParagraphs(words, edits);
}

export function confirmRange(words: readonly WordJson[], range: TimeRange, now = new Date()): WordJson[] | null {
  if (!(range.end > range.start) || words.length === 0) return null;
  const at = now.toISOString();
  return words.map((w) => (overlaps(w, range) ? { ...w, confirmed: true, confirmedAt: at, confirmedAs: "manual" } : w));
}

export function removeProofInRange(words: readonly WordJson[], range: TimeRange): WordJson[] | null {
  if (!(range.end > range.start) || words.length === 0) return null;
  return words.map((w) => {
    if (!overlaps(w, range) || w.confirmed !== true) return w;
    const { confirmedAt: _a, confirmedAs: _b, ...rest } = w;
    return { ...rest, confirmed: false } as WordJson;
  });
}

/** The list after a channel was transcribed again: that channel's words replaced. */
export function replaceChannelWords(words: readonly WordJson[], channel: number, fresh: readonly WordJson[]): WordJson[] {
  return [...words.filter((w) => w.channel !== channel), ...fresh.map((w) => ({ ...w, channel }))].sort(byStart);
}

/** The list with the words overlapping a range replaced by new ones, in start order. */
export function replaceRange(words: readonly WordJson[], range: TimeRange, fresh: readonly WordJson[]): WordJson[] {
  return [...words.filter((w) => !overlaps(w, range)), ...fresh].sort(byStart);
}

/** The file, channel and gain of a boosted re-transcription of channel c. */
export function boostPlan(
  c: number,
  percent: number,
  files: { allMixPath?: string; channelPaths?: string[] },
): { filePath: string; channelIndex: number; gain: number } | null {
  const own = files.channelPaths?.[c];
  const gain = Math.min(10, Math.max(0.01, percent / 100));
  if (own) return { filePath: own, channelIndex: 0, gain };
  if (files.allMixPath) return { filePath: files.allMixPath, channelIndex: c, gain };
  return null;
}

export const SMART = {
  streakMs: 1800,
  pauseMs: 4000,
  windowSec: 0.35,
  margin: 0.25,
  minLevel: 0.03,
  stepMs: 52,
} as const;

export interface SmartState {
  streakMs: number;
  lastMoveAt: number;
}

/** One level report of smart audio channels: the new streak, and the moved list when words move. */
export function smartChannelStep(
  state: SmartState,
  input: {
    enabledPref: boolean;
    playing: boolean;
    levels: readonly number[];
    config: readonly ChannelConfigEntry[];
    words: readonly WordJson[];
    globalTime: number;
    now: number;
  },
): { state: SmartState; words: WordJson[] | null } {
  const reset = { state: { ...state, streakMs: 0 }, words: null };
  if (!input.enabledPref || !input.playing) return reset;
  const enabled = input.config.filter((e) => e.enabled !== false);
  if (enabled.length !== 1) return reset;
  const k = enabled[0]!.index;
  const masked = input.levels.map((lvl, i) => (input.config.some((e) => e.index === i && e.enabled !== false) ? lvl : 0));
  const pick = argmaxWithGap(normalizeRelativeRms(masked));
  if (!pick || pick.winner !== k || pick.margin < SMART.margin || (input.levels[k] ?? 0) < SMART.minLevel) return reset;
  const streakMs = state.streakMs + SMART.stepMs;
  if (streakMs < SMART.streakMs || input.now - state.lastMoveAt < SMART.pauseMs) return { state: { ...state, streakMs }, words: null };
  const range = { start: input.globalTime - SMART.windowSec, end: input.globalTime + SMART.windowSec };
  let moved = false;
  const out = input.words.map((w) => {
    if (!overlaps(w, range) || w.channel === k) return w;
    moved = true;
    return { ...w, channel: k };
  });
  return moved ? { state: { streakMs: 0, lastMoveAt: input.now }, words: out } : { state: { ...state, streakMs: 0 }, words: null };
}

export { deriveSpeakerParagraphs };
