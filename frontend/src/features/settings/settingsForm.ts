// The settings forms without React: what each page shows for a stored row, and the row it writes
// back (the whole row, re-read just before, with only the page's own fields replaced).

import type { UserSettings } from "@/api/records";

export const DEFAULT_EXPORT_TEMPLATE = "{speakerName}: {text}";
export const DEFAULT_RECIPE_ID = "standard-transcription";
export const DEFAULT_SEGMENT_SECONDS = 600;
export const MIN_SEGMENT_SECONDS = 60;
export const MAX_SEGMENT_SECONDS_OFFERED = 3600;

/** The built-in recipes offered as the default (the pipeline package's built-in ids). */
export const RECIPE_CHOICES = [
  { id: "standard-transcription", label: "Standard transcription" },
  { id: "default-transcription", label: "Default transcription" },
  { id: "full-context-transcription", label: "Full context transcription" },
] as const;

export interface TranscriptForm {
  defaultRecipeId: string;
  splitTrmChannels: boolean;
  enableChunking: boolean;
  prioritizeFirst20m: boolean;
  segmentSeconds: number;
  exportTemplate: string;
  exportTemplateWord: string;
  exportBlankLineBetweenParagraphs: boolean;
  enableSummariesGlossary: boolean;
  guessSpeakerNames: boolean;
}

export const TRANSCRIPT_FORM_DEFAULTS: TranscriptForm = {
  defaultRecipeId: DEFAULT_RECIPE_ID,
  splitTrmChannels: false,
  enableChunking: true,
  prioritizeFirst20m: true,
  segmentSeconds: DEFAULT_SEGMENT_SECONDS,
  exportTemplate: DEFAULT_EXPORT_TEMPLATE,
  exportTemplateWord: DEFAULT_EXPORT_TEMPLATE,
  exportBlankLineBetweenParagraphs: false,
  enableSummariesGlossary: false,
  guessSpeakerNames: false,
};

type Stored = Partial<Record<keyof UserSettings, unknown>>;

const textOr = (v: unknown, fallback: string) => (typeof v === "string" ? v : fallback);
const flagOr = (v: unknown, fallback: boolean) => (typeof v === "boolean" ? v : fallback);

/** The form for a stored row: a default where the value is null or absent; an empty stored text
 *  stays empty, and only a stored false unchecks chunking and the first-20-minutes preview. */
export function transcriptFormFrom(stored: Stored | null | undefined): TranscriptForm {
  const s = stored ?? {};
  const d = TRANSCRIPT_FORM_DEFAULTS;
  const seconds = s.segmentSeconds;
  return {
    defaultRecipeId: textOr(s.defaultRecipeId, d.defaultRecipeId),
    splitTrmChannels: flagOr(s.splitTrmChannels, d.splitTrmChannels),
    enableChunking: flagOr(s.enableChunking, d.enableChunking),
    prioritizeFirst20m: flagOr(s.prioritizeFirst20m, d.prioritizeFirst20m),
    segmentSeconds: typeof seconds === "number" && Number.isFinite(seconds) ? seconds : d.segmentSeconds,
    exportTemplate: textOr(s.exportTemplate, d.exportTemplate),
    exportTemplateWord: textOr(s.exportTemplateWord, d.exportTemplateWord),
    exportBlankLineBetweenParagraphs: flagOr(s.exportBlankLineBetweenParagraphs, d.exportBlankLineBetweenParagraphs),
    enableSummariesGlossary: flagOr(s.enableSummariesGlossary, d.enableSummariesGlossary),
    guessSpeakerNames: flagOr(s.guessSpeakerNames, d.guessSpeakerNames),
  };
}

/** The segment length for what the user typed: 600 for no number (or 0), else at least 60 and a
 *  whole number of seconds (the store refuses fractions). Never NaN. */
export function segmentSecondsFromInput(text: string): number {
  const n = text.trim() === "" ? Number.NaN : Number(text);
  if (!Number.isFinite(n) || n === 0) return DEFAULT_SEGMENT_SECONDS;
  return Math.max(MIN_SEGMENT_SECONDS, Math.round(n));
}

export const withTranscriptForm = (stored: UserSettings, form: TranscriptForm): UserSettings => ({ ...stored, ...form });

export interface UserForm {
  email: string;
  replicateToken: string;
  hfToken: string;
  debug: boolean;
}

export function userFormFrom(stored: Stored | null | undefined): UserForm {
  const s = stored ?? {};
  return {
    email: textOr(s.email, ""),
    replicateToken: textOr(s.replicateToken, ""),
    hfToken: textOr(s.hfToken, ""),
    debug: s.debugConsole === true,
  };
}

export const withUserForm = (stored: UserSettings, form: UserForm): UserSettings => ({
  ...stored,
  email: form.email,
  replicateToken: form.replicateToken ?? "",
  hfToken: form.hfToken ?? "",
  debugConsole: form.debug,
});
