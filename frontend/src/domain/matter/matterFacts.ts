// The facts of a matter as kept in a transcript's case metadata: reading the metadata (JSON, or
// "Key: value" lines written by imports), looking facts up under their several key spellings,
// the stored analysis record, the text an analysis reads and its fingerprint. Pure functions.

export type Metadata = Record<string, unknown>;

export interface MatterIntelAnalysis {
  generatedAt: string;
  sourceWordCount: number;
  sourceTextHash: string;
  summary?: string;
  summaryError?: string;
  names?: string[];
  locations?: string[];
  courtSuggested?: string | null;
  judgeSuggested?: string | null;
  matterSuggested?: string | null;
  prosecutorSuggested?: string | null;
  defenceSuggested?: string | null;
  entitiesError?: string;
}

export interface MatterFields {
  court: string;
  judge: string;
  matter: string;
  prosecutor: string;
  defence: string;
  knownSpeakers: string[];
  ai: MatterIntelAnalysis | null;
}

/** The transcript columns the matter features read. */
export interface MatterTranscript {
  id?: string | null;
  caseMetadata?: unknown;
  caseTitle?: string | null;
  fullText?: string | null;
  renderedText?: string | null;
  rawJson?: string | null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function parseCaseMetadata(value: unknown): Metadata {
  if (value === undefined || value === null) return {};
  if (isObject(value)) return value;
  if (typeof value !== "string") return {};
  const text = value.trim();
  if (text === "") return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return isObject(parsed) ? parsed : {};
  } catch {
    /* not JSON: "Key: value" lines */
  }
  const out: Metadata = {};
  for (const line of text.split(/\r?\n/)) {
    const colon = line.indexOf(":");
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim().toLowerCase().replace(/\s+/g, "");
    if (key === "") continue;
    out[key] = line.slice(colon + 1).trim();
  }
  return out;
}

/** A metadata value as display text: lists joined with ", ", objects and blanks as nothing. */
export function fieldText(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (Array.isArray(value)) {
    const parts = value.map(fieldText).filter((s): s is string => s !== null);
    return parts.length ? parts.join(", ") : null;
  }
  if (typeof value === "string" || typeof value === "number" || typeof value === "boolean") {
    const s = String(value).trim();
    return s === "" ? null : s;
  }
  return null;
}

/** The first candidate key with a non-empty value: the exact key first, then the first key that
 *  equals it ignoring case. */
export function pickField(meta: Metadata, candidates: readonly string[]): string | null {
  const keys = Object.keys(meta);
  for (const candidate of candidates) {
    let text = fieldText(meta[candidate]);
    if (text === null) {
      const lower = candidate.toLowerCase();
      const other = keys.find((k) => k.toLowerCase() === lower);
      if (other !== undefined) text = fieldText(meta[other]);
    }
    if (text !== null) return text;
  }
  return null;
}

export function readAnalysis(meta: Metadata): MatterIntelAnalysis | null {
  const value = meta.aiMatterIntel !== undefined ? meta.aiMatterIntel : meta.ai_matter_intel;
  return isObject(value) ? (value as unknown as MatterIntelAnalysis) : null;
}

const textList = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === "string").map((s) => s.trim()).filter((s) => s !== "") : [];

/** The stored known speakers (a list, or a comma-separated text as imports write it). */
export function storedKnownSpeakers(meta: Metadata): string[] {
  const value = [meta.knownSpeakers, meta.known_speakers, meta.knownspeakers].find((v) => v !== undefined && v !== null);
  if (Array.isArray(value)) return textList(value);
  if (typeof value === "string") return value.split(",").map((s) => s.trim()).filter((s) => s !== "");
  return [];
}

export function deriveMatterFields(transcript: MatterTranscript | null | undefined, meta: Metadata): MatterFields {
  const ai = readAnalysis(meta);
  const title = typeof transcript?.caseTitle === "string" ? transcript.caseTitle.trim() : "";
  let knownSpeakers = storedKnownSpeakers(meta);
  if (knownSpeakers.length === 0 && ai) knownSpeakers = textList(ai.names).slice(0, 8);
  return {
    court: pickField(meta, ["court", "courtName", "place", "places", "location"]) ?? "",
    judge: pickField(meta, ["judge", "judicialOfficer"]) ?? "",
    matter: title || (pickField(meta, ["matter", "caseTitle", "defendant", "case"]) ?? ""),
    prosecutor: pickField(meta, ["prosecutor", "crown", "crownProsecutor"]) ?? "",
    defence: pickField(meta, ["defence", "defense", "defendant"]) ?? "",
    knownSpeakers,
    ai,
  };
}

/** The text an analysis reads: the full text, else the rendered text, else the raw JSON's full
 *  text or its words. */
export function transcriptPlainText(t: MatterTranscript | null | undefined): string {
  if (!t) return "";
  const full = typeof t.fullText === "string" ? t.fullText.trim() : "";
  if (full) return full;
  const rendered = typeof t.renderedText === "string" ? t.renderedText.trim() : "";
  if (rendered) return rendered;
  if (typeof t.rawJson !== "string" || t.rawJson.trim() === "") return "";
  let raw: unknown;
  try {
    raw = JSON.parse(t.rawJson);
  } catch {
    return "";
  }
  if (!isObject(raw)) return "";
  if (typeof raw.fullText === "string" && raw.fullText.trim() !== "") return raw.fullText.trim();
  if (Array.isArray(raw.words)) {
    return raw.words
      .map((w) => {
        if (!isObject(w)) return "";
        const text = typeof w.word === "string" ? w.word : typeof w.text === "string" ? w.text : "";
        return text.trim();
      })
      .filter((s) => s !== "")
      .join(" ");
  }
  return "";
}

export const HASHED_PREFIX = 8192;

/** 32-bit FNV-1a over the first 8192 UTF-16 code units, lower-case hexadecimal. */
export function textHash(text: string): string {
  let h = 2166136261;
  const n = Math.min(text.length, HASHED_PREFIX);
  for (let i = 0; i < n; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return (h >>> 0).toString(16);
}

export const countWords = (text: string): number => text.split(/\s+/).filter((w) => w !== "").length;

export const MATTER_TEXT_LIMIT = 14000;
export const EXCERPT_HEAD = 9100;
export const EXCERPT_TAIL = 4200;
export const OMISSION_MARKER = "[… middle omitted for length …]";

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The text sent to the model: whole up to the limit, else its start and end around a marker
 *  (never splitting a surrogate pair). */
export function excerptForModel(text: string): string {
  const t = text.trim();
  if (t.length <= MATTER_TEXT_LIMIT) return t;
  let head = t.slice(0, EXCERPT_HEAD);
  if (isHigh(head.charCodeAt(head.length - 1))) head = head.slice(0, -1);
  let tail = t.slice(t.length - EXCERPT_TAIL);
  if (isLow(tail.charCodeAt(0))) tail = tail.slice(1);
  return `${head}\n\n${OMISSION_MARKER}\n\n${tail}`;
}

export interface MatterEntities {
  names: string[];
  locations: string[];
  court: string | null;
  judge: string | null;
  matter: string | null;
  prosecutor: string | null;
  defence: string | null;
}

export const MAX_NAMES = 24;
export const MAX_LOCATIONS = 16;

export const emptyEntities = (): MatterEntities => ({
  names: [],
  locations: [],
  court: null,
  judge: null,
  matter: null,
  prosecutor: null,
  defence: null,
});

/** The facts in a model answer: the first fenced block when there is one, else the whole answer,
 *  as a JSON object. Throws with the parser's message, or when the shape is wrong. */
export function parseEntitiesAnswer(answer: string): MatterEntities {
  const trimmed = answer.trim();
  const fenced = /```(?:json)?\s*([\s\S]*?)```/i.exec(trimmed);
  const body = fenced ? fenced[1]!.trim() : trimmed;
  const parsed: unknown = JSON.parse(body);
  if (!isObject(parsed)) throw new Error("The facts answer is not a JSON object");
  const list = (v: unknown, max: number) =>
    Array.isArray(v) ? v.map(fieldText).filter((s): s is string => s !== null).slice(0, max) : [];
  const text = (key: string): string | null => {
    const v = parsed[key];
    if (v === undefined || v === null) return null;
    if (typeof v !== "string") throw new Error(`The facts answer's "${key}" is not text`);
    const s = v.trim();
    return s === "" ? null : s;
  };
  return {
    names: list(parsed.names, MAX_NAMES),
    locations: list(parsed.locations, MAX_LOCATIONS),
    court: text("court"),
    judge: text("judge"),
    matter: text("matter"),
    prosecutor: text("prosecutor"),
    defence: text("defence"),
  };
}

/** The metadata after an analysis: the new record, the facts that were still empty, the known
 *  speakers extended by the names found, and the locations found. */
export function mergeAnalysisIntoMetadata(
  meta: Metadata,
  record: MatterIntelAnalysis,
  facts: MatterEntities,
  hasCaseTitle: boolean,
): Metadata {
  const next: Metadata = { ...meta, aiMatterIntel: record };
  const fill = (key: string, value: string | null, keys: readonly string[]) => {
    if (value && pickField(meta, keys) === null) next[key] = value;
  };
  fill("court", facts.court, ["court", "courtName"]);
  fill("judge", facts.judge, ["judge"]);
  if (!hasCaseTitle) fill("matter", facts.matter, ["matter", "case"]);
  fill("prosecutor", facts.prosecutor, ["prosecutor", "crown"]);
  fill("defence", facts.defence, ["defence", "defense"]);
  if (facts.names.length > 0) {
    // Speakers stored as text by an import are carried over too, so they are not hidden behind
    // the list written here.
    const merged: string[] = [];
    for (const name of [...storedKnownSpeakers(meta), ...facts.names]) {
      if (!merged.includes(name)) merged.push(name);
      if (merged.length >= MAX_NAMES) break;
    }
    next.knownSpeakers = merged;
  }
  if (facts.locations.length > 0) next.locations = [...facts.locations];
  return next;
}
