// Text conversions between a transcript's timed words and the outside text formats: SRT and
// WebVTT subtitle files (read into cues, cues spread into words; words grouped into cues and
// written back) and the speaker-block text export rendered through the user's template.
// Pure: no store, no clock, no screen.

export interface SubtitleCue {
  start: number;
  end: number;
  text: string;
}

/** A timed word as these conversions read and make it. */
export interface SubtitleWord {
  start: number;
  end: number;
  word: string;
  speaker?: string;
  confidence?: number;
  punctuation?: string;
  isFiller?: boolean;
  isCorrected?: boolean;
}

export interface SubtitleCueOptions {
  maxDurationSec?: number;
  maxChars?: number;
  /** The display name of a word's speaker; when given, every cue starts with "<name>: ". */
  speakerLabel?: (word: SubtitleWord) => string | null | undefined;
}

export interface SpeakerBlock {
  speaker: string;
  start: number;
  words: ReadonlyArray<{ word?: string | null }>;
}

export const DEFAULT_EXPORT_TEMPLATE = "{speakerName}: {text}";
export const DEFAULT_MAX_CUE_SECONDS = 4;
export const DEFAULT_MAX_CUE_CHARS = 84;

const num = (s: string | undefined): number => {
  const n = Number(s);
  return Number.isFinite(n) ? n : 0;
};

function parseClock(text: string, separator: "," | "."): number {
  const trimmed = text.trim();
  const at = trimmed.indexOf(separator);
  const left = at < 0 ? trimmed : trimmed.slice(0, at);
  const right = at < 0 ? "0" : trimmed.slice(at + 1);
  // Read from the right: seconds, minutes, then hours when present ("01:02.500" is 62.5 s).
  const parts = left === "" ? [] : left.split(":");
  const [s, m, h] = [parts.at(-1), parts.at(-2), parts.at(-3)];
  const ms = Number.parseInt(right, 10);
  return num(h) * 3600 + num(m) * 60 + num(s) + (Number.isFinite(ms) ? ms : 0) / 1000;
}

/** ‘HH:MM:SS,mmm’ → seconds; a part that is not a number counts as 0. */
export const parseSrtTime = (text: string): number => parseClock(text, ",");

/** ‘HH:MM:SS.mmm’ or ‘MM:SS.mmm’ (a comma accepted too) → seconds. */
export const parseVttTime = (text: string): number => parseClock(text.replace(",", "."), ".");

// A cue's start and end, then anything (cue settings), which is ignored. SRT as tools write it:
// hours of one or more digits, "," or "." before the milliseconds. WebVTT: hours optional (two
// or more digits when present; ffmpeg leaves them out below an hour), a "," tolerated as well.
// Anchored and without nested repetition, so long lines stay linear.
const SRT_TIME = String.raw`\d+:\d{2}:\d{2}[,.]\d{3}`;
const VTT_TIME = String.raw`(?:\d{2,}:)?\d{2}:\d{2}[,.]\d{3}`;
const timing = (time: string) => new RegExp(`^[ \\t]*(${time})[ \\t]*-->[ \\t]*(${time})(?![\\d:.,])`);
const SRT_TIMING = timing(SRT_TIME);
const VTT_TIMING = timing(VTT_TIME);

// A byte-order mark in front of the first cue would otherwise hide the first block's index line.
const normalise = (text: string) => text.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");

const readTime = (t: string) => (t.includes(",") ? parseSrtTime(t) : parseVttTime(t));

/** The cues of an SRT file; blocks that are not (index,) timing and text are skipped. */
export function parseSrt(text: string): SubtitleCue[] {
  const cues: SubtitleCue[] = [];
  for (const rawBlock of normalise(text).split(/\n[ \t\f\v]*\n/)) {
    const block = rawBlock.trim();
    if (block === "") continue;
    const lines = block
      .split("\n")
      .map((l) => l.trim())
      .filter((l) => l !== "");
    // The index line comes first; some tools leave it out and start with the times.
    const at = SRT_TIMING.test(lines[0]!) ? 0 : 1;
    const m = lines.length > at ? SRT_TIMING.exec(lines[at]!) : null;
    if (!m) continue;
    const cueText = lines.slice(at + 1).join(" ").trim();
    if (cueText === "") continue;
    cues.push({ start: readTime(m[1]!), end: readTime(m[2]!), text: cueText });
  }
  return cues;
}

/** The cues of a WebVTT file; identifiers, NOTE and STYLE blocks and stray lines are skipped. */
export function parseVtt(text: string): SubtitleCue[] {
  const lines = normalise(text).split("\n");
  const cues: SubtitleCue[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    const trimmed = line.trim();
    i += 1;
    if (trimmed === "" || /^webvtt/i.test(trimmed)) continue;
    const m = VTT_TIMING.exec(line);
    if (!m) continue;
    const body: string[] = [];
    while (i < lines.length && lines[i]!.trim() !== "") {
      body.push(lines[i]!.trim());
      i += 1;
    }
    const cueText = body.join(" ");
    if (cueText !== "") cues.push({ start: parseVttTime(m[1]!), end: parseVttTime(m[2]!), text: cueText });
  }
  return cues;
}

/** Spreads each cue's words evenly over the cue's time. */
export function cuesToWords(cues: readonly SubtitleCue[]): SubtitleWord[] {
  const words: SubtitleWord[] = [];
  for (const cue of cues) {
    const parts = cue.text.split(/\s+/).filter((w) => w !== "");
    if (parts.length === 0) continue;
    const span = Math.max(0, cue.end - cue.start);
    const step = parts.length > 1 ? span / parts.length : span;
    parts.forEach((word, i) => {
      const last = i === parts.length - 1;
      words.push({
        start: cue.start + i * step,
        end: last ? cue.end : cue.start + (i + 1) * step,
        word,
        isFiller: false,
        isCorrected: false,
      });
    });
  }
  return words;
}

const joinWords = (words: readonly SubtitleWord[]) =>
  words
    .map((w) => w.word)
    .join(" ")
    .replace(/ ([,.!?;:])/g, "$1");

/** Groups words into cues: a new cue at a change of speaker, past maxChars or past maxDurationSec. */
export function buildSubtitleCues(words: readonly SubtitleWord[], options: SubtitleCueOptions = {}): SubtitleCue[] {
  const maxDuration = options.maxDurationSec ?? DEFAULT_MAX_CUE_SECONDS;
  const maxChars = options.maxChars ?? DEFAULT_MAX_CUE_CHARS;
  const label = options.speakerLabel;
  const labelOf = (w: SubtitleWord) => (label ? (label(w) ?? "").trim() : "");
  const cueText = (group: readonly SubtitleWord[]) => {
    const text = joinWords(group);
    if (!label || group.length === 0) return text;
    return `${labelOf(group[0]!) || "Speaker"}: ${text}`;
  };
  const cues: SubtitleCue[] = [];
  let group: SubtitleWord[] = [];
  const close = () => {
    if (group.length === 0) return;
    cues.push({ start: group[0]!.start, end: group[group.length - 1]!.end, text: cueText(group) });
    group = [];
  };
  for (const word of words) {
    if (group.length > 0) {
      const speakerChanged = label !== undefined && labelOf(group[group.length - 1]!) !== labelOf(word);
      const tooLong = cueText([...group, word]).length > maxChars;
      const tooSlow = word.end - group[0]!.start > maxDuration;
      if (speakerChanged || tooLong || tooSlow) close();
    }
    group.push(word);
  }
  close();
  return cues;
}

function clock(seconds: number, separator: "," | "."): string {
  // Words from outside files may lack a time; such a time is written as 0 rather than "NaN".
  const total = Number.isFinite(seconds) ? Math.max(0, Math.round(seconds * 1000)) : 0;
  const ms = total % 1000;
  const s = Math.floor(total / 1000) % 60;
  const m = Math.floor(total / 60000) % 60;
  const h = Math.floor(total / 3600000);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(h)}:${two(m)}:${two(s)}${separator}${String(ms).padStart(3, "0")}`;
}

export const formatSrtTime = (seconds: number) => clock(seconds, ",");
export const formatVttTime = (seconds: number) => clock(seconds, ".");

export function writeSrt(cues: readonly SubtitleCue[]): string {
  return cues
    .map((c, i) => `${i + 1}\n${formatSrtTime(c.start)} --> ${formatSrtTime(c.end)}\n${c.text}\n`)
    .join("\n");
}

export function writeVtt(cues: readonly SubtitleCue[]): string {
  const body = cues.map((c) => `${formatVttTime(c.start)} --> ${formatVttTime(c.end)}\n${c.text}\n`).join("\n");
  return `WEBVTT\n\n${body}`;
}

export const wordsToSrt = (words: readonly SubtitleWord[], options?: SubtitleCueOptions) =>
  writeSrt(buildSubtitleCues(words, options));

export const wordsToVtt = (words: readonly SubtitleWord[], options?: SubtitleCueOptions) =>
  writeVtt(buildSubtitleCues(words, options));

/** Whole seconds as HH:MM:SS (rounded down). */
export function formatTemplateTimestamp(seconds: number): string {
  const total = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(total / 3600))}:${two(Math.floor(total / 60) % 60)}:${two(total % 60)}`;
}

// split/join rather than String.replace: a replacement string would read "$&", "$1" and the like
// in the transcript's own text as patterns.
const replaceAll = (text: string, placeholder: string, value: string) => text.split(placeholder).join(value);

/** Speaker blocks through the export template ("{speakerName}", "{text}", "{timestamp}", "<newline>"). */
export function renderSpeakerBlocksWithTemplate(
  blocks: readonly SpeakerBlock[],
  template: string,
  { blankLineBetweenParagraphs }: { blankLineBetweenParagraphs: boolean },
): string {
  const tpl = template.split(/<newline>/i).join("\n");
  const lines: string[] = [];
  for (const block of blocks) {
    const text = block.words
      .map((w) => w.word ?? "")
      .join(" ")
      .trim();
    if (text === "") continue;
    // Each placeholder is replaced in the template pieces only, so a speaker name or a text that
    // itself contains "{text}" is never substituted again.
    const line = tpl
      .split("{speakerName}")
      .map((piece) =>
        piece
          .split("{text}")
          .map((p) => replaceAll(p, "{timestamp}", formatTemplateTimestamp(block.start)))
          .join(text),
      )
      .join(block.speaker);
    lines.push(line);
  }
  return lines.join(blankLineBetweenParagraphs ? "\n\n" : "\n");
}
