// Text cleanup recipes: ordered regular-expression replacements over the words of a transcript
// (all of them or those of a time range), previewed before anything changes. Pure functions;
// storage of the user's recipes lives with the settings service.

import { errorText } from "@qeb/pipeline/errors";
import { provisionalWordsFromText, type WordJson } from "@/domain/words/wordRetiming";

/** A transcript word as the cleanup tools handle it: text, times, and whatever else it carries. */
export type TimedWord = { word: string; start?: number; end?: number } & Record<string, unknown>;

export const CLEANUP_MAX_STEPS = 20;
export const CLEANUP_MAX_PATTERN = 200;

export interface RegexStep {
  id: string;
  label?: string;
  pattern: string;
  flags?: string;
  replacement: string;
  /** Only false disables the step. */
  enabled?: boolean;
}

export interface RegexRecipe {
  id: string;
  name: string;
  description?: string;
  builtIn?: boolean;
  createdAt: string;
  updatedAt: string;
  steps: RegexStep[];
}

export type CleanupScope =
  | { kind: "whole" }
  | { kind: "wordIndexRange"; startIndex: number; endIndex: number }
  | { kind: "timeRange"; start: number; end: number };

export interface StepSummary {
  stepId: string;
  matches: number;
  error?: string;
}

export interface CleanupPreview {
  before: string;
  after: string;
  steps: StepSummary[];
  scopeStartIndex: number;
  scopeEndIndex: number;
}

const BUILTIN_AT = "2026-01-01T00:00:00.000Z";

export const BUILTIN_CLEANUP_RECIPES: readonly RegexRecipe[] = [
  {
    id: "builtin/double-spaces",
    name: "Tidy whitespace",
    description: "Collapse double spaces, trim trailing spaces, fix space before punctuation.",
    builtIn: true,
    createdAt: BUILTIN_AT,
    updatedAt: BUILTIN_AT,
    steps: [
      { id: "collapse-spaces", label: "Collapse double spaces", pattern: " {2,}", flags: "g", replacement: " ", enabled: true },
      { id: "trim-trailing", label: "Trim trailing spaces", pattern: " +$", flags: "gm", replacement: "", enabled: true },
      { id: "space-before-punct", label: "Space before punctuation", pattern: "\\s+([,.;:?!])", flags: "g", replacement: "$1", enabled: true },
    ],
  },
  {
    id: "builtin/smart-quotes",
    name: "Smart to straight quotes",
    description: "Replace curly quotes with straight ASCII quotes for diff-friendly transcripts.",
    builtIn: true,
    createdAt: BUILTIN_AT,
    updatedAt: BUILTIN_AT,
    steps: [
      { id: "smart-double", label: "Curly double quotes", pattern: "[\u201c\u201d]", flags: "g", replacement: '"', enabled: true },
      { id: "smart-single", label: "Curly single quotes", pattern: "[\u2018\u2019]", flags: "g", replacement: "'", enabled: true },
    ],
  },
  {
    id: "builtin/court-honorifics",
    name: "Court honorifics",
    description: "Normalise common Australian court titles (Your Honour, His/Her Honour).",
    builtIn: true,
    createdAt: BUILTIN_AT,
    updatedAt: BUILTIN_AT,
    steps: [
      { id: "your-honour", label: "Your honor \u2192 Your Honour", pattern: "\\bYour [hH]onor\\b", flags: "g", replacement: "Your Honour", enabled: true },
      { id: "his-honour", label: "His honor \u2192 His Honour", pattern: "\\bHis [hH]onor\\b", flags: "g", replacement: "His Honour", enabled: true },
      { id: "her-honour", label: "Her honor \u2192 Her Honour", pattern: "\\bHer [hH]onor\\b", flags: "g", replacement: "Her Honour", enabled: true },
    ],
  },
];

/** Global matching is always on, whatever the flags say. */
export function effectiveFlags(flags: string | undefined | null): string {
  return "g" + (typeof flags === "string" ? flags.replace(/g/g, "") : "");
}

export type StepValidation = { ok: true } | { ok: false; error: string };

export function validateRegexStep(step: Pick<RegexStep, "pattern" | "flags">): StepValidation {
  const pattern = step.pattern;
  if (typeof pattern !== "string" || pattern === "") return { ok: false, error: "Pattern is empty" };
  if (pattern.length > CLEANUP_MAX_PATTERN) return { ok: false, error: `Pattern exceeds ${CLEANUP_MAX_PATTERN} chars` };
  try {
    new RegExp(pattern, effectiveFlags(step.flags));
    return { ok: true };
  } catch (err) {
    const message = err instanceof Error ? err.message : "";
    return { ok: false, error: message || "Invalid regex" };
  }
}

export const isStepEnabled = (step: RegexStep) => step.enabled !== false;

export function countApplicableSteps(recipe: Pick<RegexRecipe, "steps"> | null | undefined): number {
  return (recipe?.steps ?? []).filter((s) => isStepEnabled(s) && validateRegexStep(s).ok).length;
}

/** One step on a text: the number of non-overlapping matches in it and the text with every match
 *  replaced. A disabled or invalid step, or one that fails while running, leaves the text as it was. */
export function runRegexStep(text: string, step: RegexStep): { text: string; summary: StepSummary } {
  if (!isStepEnabled(step)) return { text, summary: { stepId: step.id, matches: 0 } };
  const valid = validateRegexStep(step);
  if (!valid.ok) return { text, summary: { stepId: step.id, matches: 0, error: valid.error } };
  try {
    const re = new RegExp(step.pattern, effectiveFlags(step.flags));
    const matches = text.match(re)?.length ?? 0;
    const next = text.replace(re, typeof step.replacement === "string" ? step.replacement : "");
    return { text: next, summary: { stepId: step.id, matches } };
  } catch (err) {
    return { text, summary: { stepId: step.id, matches: 0, error: errorText(err) } };
  }
}

/** Every step in order, each on the output of the one before. */
export function runRegexSteps(text: string, steps: readonly RegexStep[]): { result: string; summary: StepSummary[] } {
  let current = text;
  const summary: StepSummary[] = [];
  for (const step of steps) {
    const r = runRegexStep(current, step);
    current = r.text;
    summary.push(r.summary);
  }
  return { result: current, summary };
}

/** The inclusive index range of the words a scope covers, or null when it covers none. */
export function resolveCleanupScope(
  words: readonly TimedWord[],
  scope: CleanupScope,
): { startIndex: number; endIndex: number } | null {
  if (words.length === 0) return null;
  const last = words.length - 1;
  if (scope.kind === "whole") return { startIndex: 0, endIndex: last };
  if (scope.kind === "wordIndexRange") {
    const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Number.isFinite(n) ? Math.trunc(n) : lo));
    const startIndex = clamp(scope.startIndex, 0, last);
    return { startIndex, endIndex: clamp(scope.endIndex, startIndex, last) };
  }
  let first = -1;
  let lastHit = -1;
  words.forEach((w, i) => {
    const start = typeof w.start === "number" && Number.isFinite(w.start) ? w.start : 0;
    const end = typeof w.end === "number" && Number.isFinite(w.end) ? w.end : start;
    if (end > scope.start && start < scope.end) {
      if (first < 0) first = i;
      lastHit = i;
    }
  });
  return first < 0 ? null : { startIndex: first, endIndex: lastHit };
}

/** The text of the words in scope: their `word` values joined by single spaces. */
export function scopedText(words: readonly TimedWord[], range: { startIndex: number; endIndex: number }): string {
  return words
    .slice(range.startIndex, range.endIndex + 1)
    .map((w) => (typeof w.word === "string" ? w.word : ""))
    .join(" ");
}

export function previewCleanup(
  words: readonly TimedWord[],
  recipe: Pick<RegexRecipe, "steps"> | null | undefined,
  scope: CleanupScope,
): CleanupPreview | null {
  const range = resolveCleanupScope(words, scope);
  if (!range || !recipe) return null;
  const before = scopedText(words, range);
  const { result, summary } = runRegexSteps(before, recipe.steps);
  return { before, after: result, steps: summary, scopeStartIndex: range.startIndex, scopeEndIndex: range.endIndex };
}

/** The word list with the scoped words replaced by the preview's text. This is the editor's own
 *  re-timing: words whose text the recipe left alone stay the very same records, and only the
 *  changed runs are spread over the span (and take the speaker) of the words they replace, so a
 *  cleanup over the whole transcript never moves or relabels the rest. */
export function applyPreviewToWords<W extends TimedWord>(words: readonly W[], preview: CleanupPreview): W[] {
  const scoped = words.slice(preview.scopeStartIndex, preview.scopeEndIndex + 1) as unknown as WordJson[];
  const replaced = provisionalWordsFromText(preview.after, scoped) as unknown as W[];
  return [...words.slice(0, preview.scopeStartIndex), ...replaced, ...words.slice(preview.scopeEndIndex + 1)];
}

export function applyCleanup<W extends TimedWord>(
  words: readonly W[],
  recipe: Pick<RegexRecipe, "steps"> | null | undefined,
  scope: CleanupScope,
): { words: W[]; preview: CleanupPreview } | null {
  const preview = previewCleanup(words, recipe, scope);
  if (!preview) return null;
  return { words: applyPreviewToWords(words, preview), preview };
}

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

function randomBase36(n: number): string {
  const bytes = new Uint8Array(n);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => BASE36[b % 36]).join("");
}

export function newRegexStep(): RegexStep {
  return { id: `step-${randomBase36(7)}`, pattern: "", replacement: "", flags: "g", enabled: true };
}

export function newRegexRecipe(now: Date = new Date()): RegexRecipe {
  const at = now.toISOString();
  return {
    id: `recipe-${randomBase36(7)}`,
    name: "New text cleanup recipe",
    description: "",
    steps: [newRegexStep()],
    createdAt: at,
    updatedAt: at,
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function readStep(v: unknown): RegexStep | null {
  if (!isObj(v) || typeof v.id !== "string" || typeof v.pattern !== "string" || typeof v.replacement !== "string") return null;
  const step: RegexStep = { id: v.id, pattern: v.pattern, replacement: v.replacement };
  if (typeof v.label === "string") step.label = v.label;
  if (typeof v.flags === "string") step.flags = v.flags;
  if (typeof v.enabled === "boolean") step.enabled = v.enabled;
  return step;
}

/** The user's recipes from their stored JSON text; unreadable elements are dropped one by one. */
export function parseUserRegexRecipes(text: unknown): RegexRecipe[] {
  if (typeof text !== "string" || text.trim() === "") return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: RegexRecipe[] = [];
  for (const v of parsed) {
    if (!isObj(v) || typeof v.id !== "string" || typeof v.name !== "string" || !Array.isArray(v.steps)) continue;
    const steps = v.steps.map(readStep);
    if (steps.some((s) => s === null)) continue;
    const recipe: RegexRecipe = {
      id: v.id,
      name: v.name,
      createdAt: typeof v.createdAt === "string" ? v.createdAt : "",
      updatedAt: typeof v.updatedAt === "string" ? v.updatedAt : "",
      steps: steps as RegexStep[],
    };
    if (typeof v.description === "string") recipe.description = v.description;
    out.push(recipe);
  }
  return out;
}

/** The user's recipes in stored order, then the built-ins no user recipe replaces. */
export function mergeWithBuiltins(user: readonly RegexRecipe[]): RegexRecipe[] {
  const ids = new Set(user.map((r) => r.id));
  return [...user, ...BUILTIN_CLEANUP_RECIPES.filter((b) => !ids.has(b.id))];
}

/** What is stored: recipes with an id and a name, each cut to the step limit; null when none. */
export function serialiseUserRegexRecipes(list: readonly RegexRecipe[]): string | null {
  const kept = list
    .filter((r) => typeof r.id === "string" && r.id !== "" && typeof r.name === "string" && r.name !== "")
    .map((r) => ({ ...r, steps: r.steps.slice(0, CLEANUP_MAX_STEPS) }));
  return kept.length === 0 ? null : JSON.stringify(kept);
}
