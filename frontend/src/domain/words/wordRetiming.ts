// Turning edited text back into timed words.
//
// Text edits are aligned token by token against the old words: a token the reviewer did not
// change keeps its word record untouched (times, origin, proof marks, speaker). Only the runs of
// tokens that differ are re-timed, each over the span of the old words it replaces, in
// proportion to token length. Saving must never move or relabel a word nobody edited.
//
// Polishing keeps each word's centre, so a word near 0 could end up starting below 0; it is
// shifted to start at 0 instead (times before the recording do not exist).
import type { WordJson } from "@qeb/pipeline";

export type { WordJson };
export type TokenOrigin = "whisperx" | "llm" | "user";

export const MIN_SHARE_SEC = 0.05;
export const DEFAULT_SPAN_SEC = 0.35;
export const POLISH_MIN_SEC = 0.04;
export const POLISH_MAX_SEC = 3.5;
export const POLISH_WINDOW = 5;
export const POLISH_STRENGTH = 0.12;
const EMPTY_MEDIAN = 0.12;
const FALLBACK_RATE = 0.08;

// Unicode white space as JavaScript's \s knows it (U+200B is not in it).
const WS_RUN = /\s+/g;
const NON_WS_RUN = /\S+/g;

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isOrigin = (v: unknown): v is TokenOrigin => v === "whisperx" || v === "llm" || v === "user";

/** The text without zero-width spaces, trimmed. */
export function cleanForm(text: string): string {
  return text.replace(/\u200B/g, "").trim();
}

export function tokenizeText(text: string): string[] {
  return text.replace(WS_RUN, " ").trim().split(" ").filter((t) => t.length > 0);
}

export function tokenSpans(text: string): { start: number; end: number }[] {
  const out: { start: number; end: number }[] = [];
  for (const m of text.matchAll(NON_WS_RUN)) out.push({ start: m.index, end: m.index + m[0].length });
  return out;
}

export function joinWordText(words: readonly WordJson[]): string {
  return words.map((w) => (typeof w.word === "string" ? w.word : "")).join(" ");
}

/** One origin (or undefined = absent) per token. */
export function inferTokenOrigins(source: readonly WordJson[], tokens: readonly string[]): (TokenOrigin | null | undefined)[] {
  if (tokens.length === 0) return [];
  if (source.length === 0) return tokens.map(() => "user");
  const text = (w: WordJson) => cleanForm(typeof w.word === "string" ? w.word : "");
  if (tokens.length === source.length) {
    return tokens.map((t, k) => (text(source[k]!) === cleanForm(t) ? source[k]!.tokenOrigin : "user"));
  }
  const joinedSource = cleanForm(source.map(text).join(" "));
  if (tokens.length === 1) {
    if (joinedSource !== cleanForm(tokens[0]!)) return ["user"];
    const valid = source.map((w) => w.tokenOrigin).filter(isOrigin);
    if (valid.length === 0) return [undefined];
    return [valid.every((o) => o === valid[0]) ? valid[0]! : "user"];
  }
  if (source.length === 1) {
    const s = text(source[0]!);
    if (s === cleanForm(tokens.join("")) || s === cleanForm(tokens.join(" "))) {
      const o = source[0]!.tokenOrigin;
      return tokens.map(() => (isOrigin(o) ? o : undefined));
    }
    return tokens.map(() => "user");
  }
  if (joinedSource === cleanForm(tokens.join(" "))) {
    const valid = source.map((w) => w.tokenOrigin).filter(isOrigin);
    const same = valid.length > 0 && valid.every((o) => o === valid[0]);
    return tokens.map(() => (same ? valid[0] : undefined));
  }
  return tokens.map(() => "user");
}

function buildWord(template: WordJson | undefined, token: string, start: number, end: number, origin: TokenOrigin | null | undefined): WordJson {
  const w: WordJson = { ...(template ?? {}), word: token, start, end } as WordJson;
  delete w.tokenOrigin;
  w.word = token;
  w.start = start;
  w.end = end;
  if (template) {
    w.speaker = template.speaker;
    w.confidence = template.confidence;
    w.channel = template.channel;
    if ("confirmed" in template) w.confirmed = template.confirmed;
    if (template.channel === undefined) delete w.channel;
    if (template.speaker === undefined) delete w.speaker;
    if (template.confidence === undefined) delete w.confidence;
  }
  if (origin !== undefined) w.tokenOrigin = origin;
  return w;
}

export function retimeTokens(source: readonly WordJson[], tokens: readonly string[]): WordJson[] {
  if (tokens.length === 0) return [];
  const first = source[0];
  const last = source[source.length - 1];
  const s0 = first && isNum(first.start) ? first.start : 0;
  const s1 = last && isNum(last.end) ? last.end : s0 + DEFAULT_SPAN_SEC;
  const L = Math.max(MIN_SHARE_SEC, s1 - s0);
  const origins = inferTokenOrigins(source, tokens);
  const n = tokens.length;
  if (n === 1) return [buildWord(first, tokens[0]!, s0, s1, origins[0])];
  const B = tokens.reduce((sum, t) => sum + t.length, 0);
  const out: WordJson[] = [];
  if (B === 0) {
    for (let k = 0; k < n; k++) out.push(buildWord(first, tokens[k]!, s0 + (k * L) / n, s0 + ((k + 1) * L) / n, origins[k]));
    return out;
  }
  let x = s0;
  for (let k = 0; k < n; k++) {
    const share = Math.max(MIN_SHARE_SEC, (L * tokens[k]!.length) / B);
    const end = k === n - 1 ? s1 : x + share;
    out.push(buildWord(first, tokens[k]!, x, end, origins[k]));
    x += share;
  }
  return out;
}

function median(values: number[]): number {
  if (values.length === 0) return EMPTY_MEDIAN;
  values.sort((a, b) => a - b);
  const m = values.length >> 1;
  return values.length % 2 ? values[m]! : (values[m - 1]! + values[m]!) / 2;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function splitOverlaps(ws: WordJson[]): void {
  for (let i = 0; i + 1 < ws.length; i++) {
    const a = ws[i]!;
    const b = ws[i + 1]!;
    if (b.start < a.end) {
      const mid = (a.end + b.start) / 2;
      a.end = mid;
      b.start = mid;
    }
    if (!(b.end > b.start)) b.end = b.start + POLISH_MIN_SEC;
    if (!(a.end > a.start)) a.end = a.start + POLISH_MIN_SEC;
  }
}

/** Whether a word needs no polishing: finite times, start ≥ 0 and a duration inside the polish
 *  range. Overlaps between such words are left as they are. */
export function isSettled(w: WordJson): boolean {
  if (!isNum(w.start) || !isNum(w.end) || w.start < 0) return false;
  const d = w.end - w.start;
  return d >= POLISH_MIN_SEC - 1e-9 && d <= POLISH_MAX_SEC + 1e-9;
}

export interface PolishOptions {
  /** Leave words alone that need no polishing (finite, start ≥ 0, duration in range), so that a
   *  second run changes nothing. For whole-transcript repairs before a save. */
  keepSettled?: boolean;
}

export function polishWordTimings(words: readonly WordJson[], strength = POLISH_STRENGTH, options: PolishOptions = {}): WordJson[] {
  if (words.length === 0) return words as WordJson[];
  const settled = options.keepSettled ? words.map(isSettled) : null;
  if (settled && settled.every(Boolean)) return words.map((w) => ({ ...w }));
  const ws = words.map((w) => ({ ...w }));
  for (const w of ws) {
    if (!isNum(w.start)) w.start = 0;
    if (!isNum(w.end) || !(w.end > w.start)) w.end = w.start + POLISH_MIN_SEC;
  }
  splitOverlaps(ws);
  const scratch: number[] = [];
  for (let i = 0; i < ws.length; i++) {
    if (settled?.[i]) continue;
    const w = ws[i]!;
    const d = w.end - w.start;
    const c = Math.max(1, (w.word ?? "").length);
    scratch.length = 0;
    for (let j = Math.max(0, i - POLISH_WINDOW); j <= Math.min(ws.length - 1, i + POLISH_WINDOW); j++) {
      const o = ws[j]!;
      const dj = o.end - o.start;
      if (Number.isFinite(dj) && dj >= POLISH_MIN_SEC && dj <= POLISH_MAX_SEC) scratch.push(dj / Math.max(1, (o.word ?? "").length));
    }
    const r = scratch.length ? median(scratch) : FALLBACK_RATE;
    const target = clamp(r * c, POLISH_MIN_SEC, POLISH_MAX_SEC);
    const nd = clamp(d + strength * (target - d), POLISH_MIN_SEC, POLISH_MAX_SEC);
    const centre = (w.start + w.end) / 2;
    w.start = centre - nd / 2;
    w.end = centre + nd / 2;
    if (w.start < 0) {
      w.end -= w.start;
      w.start = 0;
    }
  }
  splitOverlaps(ws);
  if (settled) {
    // Settled words keep their exact values even where a neighbour's repair touched them.
    // The others keep at least the shortest duration, so a second run finds them settled.
    for (let i = 0; i < ws.length; i++) {
      const w = ws[i]!;
      if (settled[i]) Object.assign(w, { start: words[i]!.start, end: words[i]!.end });
      else if (w.end - w.start < POLISH_MIN_SEC) w.end = w.start + POLISH_MIN_SEC;
    }
  }
  return ws;
}

export function snapWordTimesToMs(words: readonly WordJson[]): WordJson[] {
  const snap = (v: unknown) => (isNum(v) ? Math.floor(v * 1000 + 0.5) / 1000 : 0);
  return words.map((w) => ({ ...w, start: snap(w.start), end: snap(w.end) }));
}

export interface SpanBounds {
  spanStart: number;
  spanEnd: number;
}

export interface EditOptions {
  speakerOverride?: string;
  polish?: boolean;
  spanBounds?: SpanBounds;
}

function spanOf(words: readonly WordJson[]): SpanBounds {
  if (words.length === 0) return { spanStart: 0, spanEnd: DEFAULT_SPAN_SEC };
  const s = isNum(words[0]!.start) ? words[0]!.start : 0;
  const last = words[words.length - 1]!;
  return { spanStart: s, spanEnd: isNum(last.end) ? last.end : s + DEFAULT_SPAN_SEC };
}

/** Runs of differing tokens between the old token list and the new one: [oldFrom, oldTo) is
 *  replaced by [newFrom, newTo). Equal tokens are matched by a longest-common-subsequence walk
 *  (trimmed to the changed middle, so typical edits cost little). */
export function diffTokenRuns(oldT: readonly string[], newT: readonly string[]): { oldFrom: number; oldTo: number; newFrom: number; newTo: number }[] {
  let pre = 0;
  while (pre < oldT.length && pre < newT.length && oldT[pre] === newT[pre]) pre++;
  let suf = 0;
  while (suf < oldT.length - pre && suf < newT.length - pre && oldT[oldT.length - 1 - suf] === newT[newT.length - 1 - suf]) suf++;
  const a = oldT.slice(pre, oldT.length - suf);
  const b = newT.slice(pre, newT.length - suf);
  if (a.length === 0 && b.length === 0) return [];
  const runs: { oldFrom: number; oldTo: number; newFrom: number; newTo: number }[] = [];
  // Beyond this size the middle is treated as one replaced run (keeps a paste of a page cheap).
  if (a.length * b.length > 4_000_000 || a.length === 0 || b.length === 0) {
    return [{ oldFrom: pre, oldTo: pre + a.length, newFrom: pre, newTo: pre + b.length }];
  }
  const n = a.length;
  const m = b.length;
  const lcs = new Uint32Array((n + 1) * (m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      lcs[i * (m + 1) + j] = a[i] === b[j] ? lcs[(i + 1) * (m + 1) + j + 1]! + 1 : Math.max(lcs[(i + 1) * (m + 1) + j]!, lcs[i * (m + 1) + j + 1]!);
  let i = 0;
  let j = 0;
  let runStart: [number, number] | null = null;
  const close = () => {
    if (runStart) runs.push({ oldFrom: pre + runStart[0], oldTo: pre + i, newFrom: pre + runStart[1], newTo: pre + j });
    runStart = null;
  };
  while (i < n || j < m) {
    if (i < n && j < m && a[i] === b[j]) {
      close();
      i++;
      j++;
    } else {
      runStart ??= [i, j];
      if (j < m && (i >= n || lcs[i * (m + 1) + j + 1]! >= lcs[(i + 1) * (m + 1) + j]!)) j++;
      else i++;
    }
  }
  close();
  return runs;
}

function finishWords(words: WordJson[], tokensChanged: boolean, options: EditOptions): WordJson[] {
  let out = words;
  if (options.polish !== false && tokensChanged) out = polishWordTimings(out, POLISH_STRENGTH);
  out = snapWordTimesToMs(out);
  return out;
}

/** Re-times one replaced run: the new tokens over the span of the old words they replace, or
 *  over the gap between the kept neighbours for a pure insertion. */
function retimeRun(
  oldWords: readonly WordJson[],
  tokens: string[],
  before: WordJson | undefined,
  after: WordJson | undefined,
  bounds: SpanBounds,
  options: EditOptions,
): WordJson[] {
  if (tokens.length === 0) return [];
  let source: WordJson[];
  if (oldWords.length > 0) {
    source = oldWords as WordJson[];
  } else {
    // Insertion between kept words: the gap between them (at least the smallest share each,
    // when the neighbours leave none, starting at the previous word's end).
    const template = before ?? after;
    const from = before && isNum(before.end) ? before.end : bounds.spanStart;
    const to = after && isNum(after.start) ? after.start : bounds.spanEnd;
    const end = Math.max(to, from + MIN_SHARE_SEC * tokens.length);
    source = [{ ...(template ?? {}), word: "", start: from, end, tokenOrigin: "user" } as WordJson];
    if (options.speakerOverride && !template) source[0]!.speaker = options.speakerOverride;
  }
  const retimed = retimeTokens(source, tokens);
  if (oldWords.length === 0) for (const w of retimed) w.tokenOrigin = "user";
  const changed = oldWords.length !== tokens.length || oldWords.some((w, k) => w.word !== tokens[k]);
  return finishWords(retimed, changed, options);
}

/** The whole road from edited text to words. Words whose tokens the edit left as they were
 *  are returned as the very same records; only replaced or inserted tokens get new records. */
export function wordsFromEditedText(text: string, words: readonly WordJson[], options: EditOptions = {}): WordJson[] {
  const newT = tokenizeText(text);
  if (newT.length === 0) return [];
  const bounds = options.spanBounds ?? spanOf(words);
  const override = options.speakerOverride;
  if (words.length === 0) {
    const placeholder = {
      word: "",
      start: bounds.spanStart,
      end: Math.max(bounds.spanStart + MIN_SHARE_SEC, bounds.spanEnd),
      ...(override ? { speaker: override } : {}),
    } as WordJson;
    const out = finishWords(retimeTokens([placeholder], newT), true, options);
    if (override) for (const w of out) w.speaker = override;
    return out;
  }
  // Old tokens flattened, each remembering its record; a record without text owns none.
  const oldT: string[] = [];
  const owner: number[] = [];
  const firstTok: number[] = [];
  const lastTok: number[] = [];
  words.forEach((w, i) => {
    firstTok.push(oldT.length);
    for (const t of tokenizeText(typeof w.word === "string" ? w.word : "")) {
      oldT.push(t);
      owner.push(i);
    }
    lastTok.push(oldT.length);
  });
  const raw = diffTokenRuns(oldT, newT);
  if (raw.length === 0) return words.slice();
  // Widen each run to whole records (a record is either kept whole or replaced whole); outside
  // runs old and new tokens advance together, so the new side widens by the same counts.
  type Run = { recFrom: number; recTo: number; oldFrom: number; oldTo: number; newFrom: number; newTo: number };
  const runs: Run[] = [];
  for (const r of raw) {
    let recFrom: number;
    let recTo: number;
    let from = r.oldFrom;
    let to = r.oldTo;
    if (r.oldTo > r.oldFrom) {
      recFrom = owner[r.oldFrom]!;
      recTo = owner[r.oldTo - 1]! + 1;
    } else if (r.oldFrom > 0 && r.oldFrom < oldT.length && owner[r.oldFrom - 1] === owner[r.oldFrom]) {
      recFrom = owner[r.oldFrom]!; // typed inside a record that holds several tokens
      recTo = recFrom + 1;
    } else {
      recFrom = recTo = r.oldFrom < oldT.length ? owner[r.oldFrom]! : words.length;
    }
    if (recTo > recFrom) {
      from = firstTok[recFrom]!;
      to = lastTok[recTo - 1]!;
    }
    const run: Run = { recFrom, recTo, oldFrom: from, oldTo: to, newFrom: r.newFrom - (r.oldFrom - from), newTo: r.newTo + (to - r.oldTo) };
    const prev = runs[runs.length - 1];
    if (prev && (run.recFrom < prev.recTo || run.oldFrom < prev.oldTo)) {
      prev.recTo = Math.max(prev.recTo, run.recTo);
      prev.oldTo = Math.max(prev.oldTo, run.oldTo);
      prev.newTo = Math.max(prev.newTo, run.newTo);
    } else runs.push(run);
  }
  const out: WordJson[] = [];
  let ri = 0;
  for (const run of runs) {
    for (; ri < run.recFrom; ri++) out.push(words[ri]!);
    const inRange = words.slice(run.recFrom, run.recTo);
    const replaced = inRange.filter((w) => tokenizeText(typeof w.word === "string" ? w.word : "").length > 0);
    const silent = inRange.filter((w) => !replaced.includes(w));
    let fresh = retimeRun(replaced, newT.slice(run.newFrom, run.newTo), out[out.length - 1], words[run.recTo], bounds, options);
    // New words of a run take the speaker of the words they replace (so paragraph marks stay);
    // the override names the speaker only where no old word gives one.
    if (override) for (const w of fresh) if (typeof w.speaker !== "string" || w.speaker === "") w.speaker = override;
    // Records without text are not part of the text: they stay, placed among the new words by time.
    if (silent.length) fresh = mergeByStart(fresh, silent);
    out.push(...fresh);
    ri = run.recTo;
  }
  for (; ri < words.length; ri++) out.push(words[ri]!);
  return out;
}

function mergeByStart(a: WordJson[], b: WordJson[]): WordJson[] {
  const key = (w: WordJson) => (isNum(w.start) ? w.start : Infinity);
  const out: WordJson[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (j >= b.length || (i < a.length && key(a[i]!) <= key(b[j]!))) out.push(a[i++]!);
    else out.push(b[j++]!);
  }
  return out;
}

export function provisionalWordsFromText(text: string, words: readonly WordJson[], options: EditOptions = {}): WordJson[] {
  return wordsFromEditedText(text, words, { ...options, polish: false });
}

export function wordsInRange(words: readonly WordJson[], start: number, end: number): { words: WordJson[]; startIndex: number; endIndex: number } {
  const none = { words: [] as WordJson[], startIndex: 0, endIndex: -1 };
  if (words.length === 0 || !(end > start)) return none;
  let first = -1;
  let last = -1;
  for (let i = 0; i < words.length; i++) {
    const w = words[i]!;
    if (typeof w.start !== "number" || typeof w.end !== "number") continue;
    if (w.end > start && w.start < end) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return none;
  return { words: words.slice(first, last + 1), startIndex: first, endIndex: last };
}

export function wordsFromLines(text: string, start: number, end: number, template: WordJson): WordJson[] {
  const lines = text.split("\n").map((l) => l.trim()).filter((l) => l.length > 0);
  if (lines.length === 0) return [];
  const L = Math.max(MIN_SHARE_SEC, end - start);
  const total = lines.reduce((s, l) => s + l.length, 0);
  const out: WordJson[] = [];
  let x = start;
  lines.forEach((line, k) => {
    const share = Math.max(MIN_SHARE_SEC, (L * line.length) / total);
    const lineEnd = k === lines.length - 1 ? end : x + share;
    const placeholder = { word: "", start: x, end: lineEnd, speaker: template.speaker, confidence: template.confidence, channel: template.channel } as WordJson;
    if (template.channel === undefined) delete placeholder.channel;
    out.push(...retimeTokens([placeholder], tokenizeText(line)));
    x += share;
  });
  return out;
}
