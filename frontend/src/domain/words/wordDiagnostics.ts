// Time formats, the timing diagnosis of one word, speaker labels and segments, and the return of
// token origins after a save. Pure helpers shared by the proofreader's views.
import type { WordJson } from "@qeb/pipeline";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** Appended to a word's raw speaker: separates two paragraphs of one speaker. */
export const PARAGRAPH_MARK = "\u200B";

// ---- time formats ----

export function parseIsoMillis(text: string | null | undefined): number | null {
  if (!text) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

function clockParts(t: number): { h: number; m: number; s: number; ms: number } {
  const total = Math.floor(t * 1000 + 0.000001);
  return { h: Math.floor(total / 3_600_000), m: Math.floor(total / 60_000) % 60, s: Math.floor(total / 1000) % 60, ms: total % 1000 };
}

export function formatClockMs(t: number): string {
  if (!isNum(t) || t < 0) return "00:00:00.000";
  const { h, m, s, ms } = clockParts(t);
  return `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms, 3)}`;
}

export function formatPlayheadTime(t: number, base?: number | null): string {
  if (isNum(base)) {
    const d = new Date(base + (isNum(t) ? t : 0) * 1000);
    return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
  }
  if (!isNum(t) || t < 0) return "00:00.000";
  const { h, m, s, ms } = clockParts(t);
  return h > 0 ? `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms, 3)}` : `${pad(m)}:${pad(s)}.${pad(ms, 3)}`;
}

export function formatDurationShort(t: number): string {
  // A length from an unknown duration or a reversed selection reads as none, never "NaNs".
  if (!isNum(t) || t < 0) return "0.0s";
  if (t < 60) return `${t.toFixed(1)}s`;
  return `${Math.floor(t / 60)}m ${Math.floor(t % 60)}s`;
}

export function formatSecondsPrecise(t: number): string {
  if (t < 60) return `${t.toFixed(2)}s`;
  return `${Math.floor(t / 60)}:${(t % 60).toFixed(2).padStart(5, "0")}`;
}

export function formatWordRange(start: number, end: number): string {
  return `${formatSecondsPrecise(start)} – ${formatSecondsPrecise(end)}`;
}

/** Minutes and two-digit seconds (75.9 → "1:15"), the gutter's label. */
export function formatMinuteSecond(t: number): string {
  const v = isNum(t) && t > 0 ? t : 0;
  return `${Math.floor(v / 60)}:${pad(Math.floor(v % 60))}`;
}

// ---- word diagnosis ----

export type WordFlag = "bad_span" | "short" | "long" | "overlap" | "low_conf";

export interface WordDiagnosis {
  durationSec: number;
  gapAfterPrevSec: number | null;
  confidence?: number;
  flags: WordFlag[];
}

export function diagnoseWord(prev: WordJson | null | undefined, word: WordJson): WordDiagnosis {
  const durationSec = isNum(word.start) && isNum(word.end) ? Math.max(0, Math.round((word.end - word.start) * 1e9) / 1e9) : NaN;
  // Rounded to nanoseconds so that a gap of exactly -0.02 s (1.0 after 1.02) is not read as an
  // overlap through binary rounding.
  const gapAfterPrevSec = prev && isNum(word.start) && isNum(prev.end) ? Math.round((word.start - prev.end) * 1e9) / 1e9 : null;
  const flags: WordFlag[] = [];
  if (!Number.isFinite(durationSec) || !(word.end > word.start)) flags.push("bad_span");
  else if (durationSec < 0.04) flags.push("short");
  else if (durationSec > 2.5) flags.push("long");
  if (gapAfterPrevSec !== null && gapAfterPrevSec < -0.02) flags.push("overlap");
  const d: WordDiagnosis = { durationSec, gapAfterPrevSec, flags };
  if (isNum(word.confidence)) {
    d.confidence = word.confidence;
    if (word.confidence < 0.4) flags.push("low_conf");
  }
  return d;
}

const FLAG_TEXT: Record<WordFlag, [string, string]> = {
  overlap: ["overlap with previous word (timings)", "ov"],
  low_conf: ["low ASR confidence", "lc"],
  short: ["very short duration", "sh"],
  long: ["very long duration", "lg"],
  bad_span: ["invalid start/end", "!!"],
};

export function describeWordFlags(flags: readonly string[]): string {
  if (flags.length === 0) return "none";
  return flags.map((f) => FLAG_TEXT[f as WordFlag]?.[0] ?? f).join("; ");
}

const roundHalfUp = (v: number) => Math.floor(v + 0.5);

export function wordTimingSuffix(d: WordDiagnosis): string {
  const parts: string[] = [];
  if (Number.isFinite(d.durationSec)) parts.push(`d${d.durationSec.toFixed(2)}`);
  if (d.gapAfterPrevSec !== null) parts.push(d.gapAfterPrevSec >= 0 ? `g+${d.gapAfterPrevSec.toFixed(2)}` : `g${d.gapAfterPrevSec.toFixed(2)}`);
  if (d.confidence !== undefined) parts.push(`c${roundHalfUp(d.confidence * 100)}`);
  if (d.flags.length) parts.push(d.flags.map((f) => FLAG_TEXT[f]?.[1] ?? f).join(","));
  return parts.length ? ` · ${parts.join(" ")}` : "";
}

export function wordTimingTooltip(prev: WordJson | null | undefined, word: WordJson): string {
  const d = diagnoseWord(prev, word);
  const text = typeof word.word === "string" ? word.word.trim() : "";
  const g = d.gapAfterPrevSec;
  const gapLine =
    g === null
      ? "Gap after previous word: (first in this segment)"
      : g < -0.02
        ? `Gap after previous: ${g.toFixed(3)}s (overlap — boundaries may be WhisperX noise)`
        : g > 0.35
          ? `Gap after previous: ${g.toFixed(3)}s (long silence between ASR tokens)`
          : `Gap after previous: ${g.toFixed(3)}s`;
  return [
    `Word: ${text || "(token)"}`,
    `Duration: ${Number.isFinite(d.durationSec) ? `${d.durationSec.toFixed(3)}s` : "?"}`,
    gapLine,
    d.confidence !== undefined
      ? `ASR confidence: ${roundHalfUp(d.confidence * 100)}% (from JSON; low values often co-occur with shaky timings)`
      : "ASR confidence: not present in JSON",
    `Flags: ${describeWordFlags(d.flags)}`,
    "If audio and highlight match sometimes but not always, compare these timings to the playhead chip (⌘T). Lag that is not explained by overlap/low-confidence is often buffering, chunk boundaries, or the listen-trail delay — not the text token itself.",
  ].join("\n");
}

export function tokenOriginLabel(origin: unknown): string | null {
  return origin === "whisperx" ? "WhisperX" : origin === "llm" ? "LLM" : origin === "user" ? "You" : null;
}

export interface ActiveWordCardData {
  card: { token: string; rangeLine: string; suffixLine: string; tooltip: string; originLabel: string | null };
  prevWordStart: number | null;
  nextWordStart: number | null;
}

/** Index of the first word with finite times holding t (start ≤ t < end), or -1. Words are in
 *  start order, so the search narrows by binary search and then scans back for earlier holders. */
export function wordIndexAtTime(words: readonly WordJson[], t: number): number {
  if (!isNum(t) || words.length === 0) return -1;
  let lo = 0;
  let hi = words.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const s = words[mid]!.start;
    if (isNum(s) && s <= t) lo = mid + 1;
    else if (!isNum(s)) return linearWordAt(words, t);
    else hi = mid;
  }
  // Candidates end before lo; a long word earlier could still hold t, so look back a little.
  let found = -1;
  for (let i = lo - 1; i >= 0 && i >= lo - 64; i--) {
    const w = words[i]!;
    if (isNum(w.start) && isNum(w.end) && w.start <= t && t < w.end) found = i;
  }
  return found;
}

function linearWordAt(words: readonly WordJson[], t: number): number {
  return words.findIndex((w) => isNum(w.start) && isNum(w.end) && w.start <= t && t < w.end);
}

export function activeWordCard(enabled: boolean, words: readonly WordJson[], time: number): ActiveWordCardData | null {
  if (!enabled || !isNum(time)) return null;
  const i = wordIndexAtTime(words, time);
  if (i < 0) return null;
  const w = words[i]!;
  const prev = i > 0 ? words[i - 1]! : null;
  const next = words[i + 1];
  return {
    card: {
      token: typeof w.word === "string" ? w.word : "",
      rangeLine: formatWordRange(w.start, w.end),
      suffixLine: wordTimingSuffix(diagnoseWord(prev, w)),
      tooltip: wordTimingTooltip(prev, w),
      originLabel: tokenOriginLabel(w.tokenOrigin),
    },
    prevWordStart: prev && isNum(prev.start) ? prev.start : null,
    nextWordStart: next && isNum(next.start) ? next.start : null,
  };
}

// ---- speakers ----

export function speakerDisplayLabel(raw: string | null | undefined): string {
  const s = typeof raw === "string" ? raw.replace(/\u200B/g, "").trim() : "";
  return s || "SPEAKER";
}

export interface SpeakerSegment {
  speaker: string;
  start: number;
  end: number;
  text: string;
  wordCount: number;
}

export function speakerSegments(stepResultsText: string | null | undefined, words: readonly WordJson[]): SpeakerSegment[] {
  try {
    const parsed: unknown = JSON.parse(stepResultsText ?? "");
    if (Array.isArray(parsed)) {
      for (const el of parsed as Record<string, unknown>[]) {
        if (el && typeof el === "object" && el.stepId === "speaker-summary") {
          const segs = (el.metadata as any)?.speakerSummary?.humanReadableTranscript?.segments;
          if (Array.isArray(segs) && segs.length > 0) return segs as SpeakerSegment[];
        }
      }
    }
  } catch {
    // not JSON: group the words instead
  }
  const out: SpeakerSegment[] = [];
  let cur: SpeakerSegment | null = null;
  let curKey = "";
  for (const w of words) {
    const key = (w.speaker ?? "").replace(/\u200B/g, "");
    if (!cur || key !== curKey) {
      cur = { speaker: key, start: w.start, end: w.end, text: w.word, wordCount: 1 };
      curKey = key;
      out.push(cur);
    } else {
      cur.end = w.end;
      cur.text += ` ${w.word}`;
      cur.wordCount += 1;
    }
  }
  return out;
}

export function nextSegmentStartAfter(segments: readonly { start: number }[], t: number, horizon = 10): number | null {
  for (let i = 1; i < segments.length; i++) {
    const s = segments[i]!.start;
    if (isNum(s) && s > t && s <= t + horizon) return s;
  }
  return null;
}

// ---- token origins after a save ----

const originKey = (w: WordJson) => `${w.word}\t${Number(w.start).toFixed(4)}\t${Number(w.end).toFixed(4)}`;
const validOrigin = (o: unknown): o is "whisperx" | "llm" | "user" => o === "whisperx" || o === "llm" || o === "user";

/** The words with their token origins as the snapshot (the list last stored) had them. A word
 *  that is the snapshot's own record (untouched since) is returned as it is. Any other word takes
 *  the origin of a snapshot record with the same text and times (to 0.1 ms; the n-th such word
 *  the n-th such record not kept by an untouched word) unless it has a valid origin of its own,
 *  and a word that matches none is the user's. A save changes words in one stretch as a rule:
 *  the records before and after it, at the same places in both lists, are untouched and never
 *  looked up, and a list with no changed word comes back as the same array. */
export function restoreTokenOrigins(snapshot: readonly WordJson[] | null | undefined, words: readonly WordJson[]): WordJson[] {
  if (!snapshot || snapshot.length === 0) return words as WordJson[];
  const shorter = Math.min(snapshot.length, words.length);
  let head = 0;
  while (head < shorter && words[head] === snapshot[head]) head++;
  let tail = 0;
  while (tail < shorter - head && words[words.length - 1 - tail] === snapshot[snapshot.length - 1 - tail]) tail++;
  if (head + tail === words.length) return words as WordJson[];
  const middle = originsBetween(snapshot.slice(head, snapshot.length - tail), words.slice(head, words.length - tail));
  if (middle === null) return words as WordJson[];
  const out = words.slice();
  for (let k = 0; k < middle.length; k++) out[head + k] = middle[k]!;
  return out;
}

/** restoreTokenOrigins for the changed stretch; null when no word in it needs a new record. */
function originsBetween(snapshot: readonly WordJson[], words: readonly WordJson[]): WordJson[] | null {
  const kept = new Set<WordJson>(snapshot);
  const untouched = new Set<WordJson>();
  for (const w of words) if (kept.has(w)) untouched.add(w);
  let byKey: Map<string, WordJson[]> | null = null;
  const taken = new Map<string, number>();
  let changed = false;
  const out = words.map((w) => {
    if (untouched.has(w)) return w;
    if (!byKey) {
      byKey = new Map();
      for (const s of snapshot) {
        if (untouched.has(s)) continue;
        const k = originKey(s);
        const list = byKey.get(k);
        if (list) list.push(s);
        else byKey.set(k, [s]);
      }
    }
    const k = originKey(w);
    const list = byKey.get(k);
    const n = taken.get(k) ?? 0;
    if (!list || n >= list.length) {
      if (w.tokenOrigin === "user") return w;
      changed = true;
      return { ...w, tokenOrigin: "user" as const };
    }
    taken.set(k, n + 1);
    const origin = validOrigin(w.tokenOrigin) ? w.tokenOrigin : list[n]!.tokenOrigin;
    if (!validOrigin(origin) || origin === w.tokenOrigin) return w;
    changed = true;
    return { ...w, tokenOrigin: origin };
  });
  return changed ? out : null;
}
