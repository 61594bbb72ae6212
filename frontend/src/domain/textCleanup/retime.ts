// Turning a cleaned or converted text back into timed words: the new tokens share the time span
// of the words they replace in proportion to their lengths. This is the part of the editor's word
// re-timing that text cleanup and Q&A conversion need; the page repairs timings when it saves.

/** A transcript word as the cleanup tools handle it: text, times, and whatever else it carries. */
export type TimedWord = { word: string; start?: number; end?: number } & Record<string, unknown>;

const MIN_SHARE_SEC = 0.05;
const DEFAULT_SPAN_SEC = 0.35;
const ORIGINS = new Set(["whisperx", "llm", "user"]);

/** Runs of white space become one space; the trimmed text split at white space (U+200B is not
 *  white space). */
export function tokenizeText(text: string): string[] {
  return text
    .replace(/\s+/g, " ")
    .trim()
    .split(" ")
    .filter((t) => t !== "");
}

export function joinWordText(words: readonly { word?: unknown }[]): string {
  return words.map((w) => (typeof w.word === "string" ? w.word : "")).join(" ");
}

const clean = (s: string) => s.replace(/\u200b/g, "").trim();

/** Whether each token still comes from the recogniser, the language model or the user. */
export function inferTokenOrigins(source: readonly TimedWord[], tokens: readonly string[]): (string | undefined)[] {
  if (tokens.length === 0) return [];
  if (source.length === 0) return tokens.map(() => "user");
  const originOf = (w: TimedWord) => w.tokenOrigin as string | undefined;
  if (tokens.length === source.length) {
    return tokens.map((t, k) => (clean(t) === clean(String(source[k]!.word ?? "")) ? originOf(source[k]!) : "user"));
  }
  const valid = source.map(originOf).filter((o): o is string => typeof o === "string" && ORIGINS.has(o));
  if (tokens.length === 1) {
    if (clean(joinWordText(source)) !== clean(tokens[0]!)) return ["user"];
    if (valid.length === 0) return [undefined];
    return [valid.every((o) => o === valid[0]) ? valid[0] : "user"];
  }
  if (source.length === 1) {
    const word = clean(String(source[0]!.word ?? ""));
    if (word === clean(tokens.join("")) || word === clean(tokens.join(" "))) {
      const o = originOf(source[0]!);
      return tokens.map(() => (typeof o === "string" && ORIGINS.has(o) ? o : undefined));
    }
    return tokens.map(() => "user");
  }
  if (clean(joinWordText(source)) === clean(tokens.join(" "))) {
    const same = valid.length > 0 && valid.every((o) => o === valid[0]);
    return tokens.map(() => (same ? valid[0] : undefined));
  }
  return tokens.map(() => "user");
}

/** One new word per token over the span of the source words, in proportion to token length. */
export function retimeTokens(source: readonly TimedWord[], tokens: readonly string[]): TimedWord[] {
  if (tokens.length === 0) return [];
  const first = source[0];
  const last = source[source.length - 1];
  const s0 = typeof first?.start === "number" ? first.start : 0;
  const s1 = typeof last?.end === "number" ? last.end : s0 + DEFAULT_SPAN_SEC;
  const span = Math.max(MIN_SHARE_SEC, s1 - s0);
  const origins = inferTokenOrigins(source, tokens);
  const template: Record<string, unknown> = { ...(first ?? {}) };
  delete template.tokenOrigin;

  const times: Array<[number, number]> = [];
  if (tokens.length === 1) {
    times.push([s0, s1]);
  } else {
    const total = tokens.reduce((n, t) => n + t.length, 0);
    if (total === 0) {
      for (let k = 0; k < tokens.length; k++) times.push([s0 + (k * span) / tokens.length, s0 + ((k + 1) * span) / tokens.length]);
    } else {
      let x = s0;
      tokens.forEach((t, k) => {
        const share = Math.max(MIN_SHARE_SEC, (span * t.length) / total);
        const end = k === tokens.length - 1 ? s1 : x + share;
        times.push([x, end]);
        x += share;
      });
    }
  }
  return tokens.map((token, k) => {
    const word: TimedWord = { ...template, word: token, start: times[k]![0], end: times[k]![1] };
    if (first) {
      word.speaker = first.speaker;
      word.confidence = first.confidence;
      word.channel = first.channel;
      if ("confirmed" in first) word.confirmed = first.confirmed;
    }
    if (origins[k] !== undefined) word.tokenOrigin = origins[k];
    return word;
  });
}

/** Words for a multi-line text placed over [start, end]: each line gets a share of the span in
 *  proportion to its length, and its tokens share the line's part. */
export function wordsFromLines(text: string, start: number, end: number, template: TimedWord | undefined): TimedWord[] {
  const lines = text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (lines.length === 0) return [];
  const span = Math.max(MIN_SHARE_SEC, end - start);
  const total = lines.reduce((n, l) => n + l.length, 0);
  const out: TimedWord[] = [];
  let x = start;
  lines.forEach((line, k) => {
    const share = Math.max(MIN_SHARE_SEC, (span * line.length) / total);
    const lineEnd = k === lines.length - 1 ? end : x + share;
    const placeholder: TimedWord = {
      word: "",
      start: x,
      end: lineEnd,
      speaker: template?.speaker,
      confidence: template?.confidence,
      channel: template?.channel,
    };
    out.push(...retimeTokens([placeholder], line.split(/\s+/).filter((t) => t !== "")));
    x += share;
  });
  return out;
}
