// The transcript editor's rules without React: forming speaker blocks, the Enter split, putting
// a block's edited words back into the word list, the listen trail, and the time → block and
// viewport calculations.
import type { WordJson } from "@qeb/pipeline";
import { PARAGRAPH_MARK, speakerDisplayLabel } from "@/domain/words/wordDiagnostics";
import { LISTEN_TRAIL_LAG_SEC } from "@/features/playback";
import { provisionalWordsFromText, retimeTokens, tokenSpans, tokenizeText } from "@/domain/words/wordRetiming";

export interface SpeakerParagraph {
  speaker: string;
  words: WordJson[];
  start: number;
  end: number;
}

export interface EditorBlock {
  speaker: string;
  visibleWords: WordJson[];
  rowStart: number;
  rowEnd: number;
  paragraphStartSec: number;
  refKey: string;
}

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function mergeSameSpeakerParagraphs(paragraphs: readonly SpeakerParagraph[]): SpeakerParagraph[] {
  const out: SpeakerParagraph[] = [];
  for (const p of paragraphs) {
    const last = out[out.length - 1];
    if (last && last.speaker === p.speaker) {
      last.words = last.words.concat(p.words);
      last.end = p.end;
    } else out.push({ speaker: p.speaker, words: p.words, start: p.start, end: p.end });
  }
  return out;
}

export function isWordVisible(w: WordJson, enabled: ReadonlySet<number> | null | undefined): boolean {
  return !enabled || typeof w.channel !== "number" || enabled.has(w.channel);
}

export function buildEditorBlocks(paragraphs: readonly SpeakerParagraph[], enabled: ReadonlySet<number> | null | undefined): EditorBlock[] {
  const merged = mergeSameSpeakerParagraphs(paragraphs);
  const blocks: EditorBlock[] = [];
  merged.forEach((p, k) => {
    const visibleWords = enabled ? p.words.filter((w) => isWordVisible(w, enabled)) : p.words;
    if (visibleWords.length === 0) return;
    const first = visibleWords[0]!;
    const last = visibleWords[visibleWords.length - 1]!;
    blocks.push({
      speaker: p.speaker,
      visibleWords,
      rowStart: isNum(first.start) ? first.start : p.start,
      rowEnd: isNum(last.end) ? last.end : p.end,
      paragraphStartSec: p.start,
      refKey: `${String(p.start)}-${String(p.end)}-${k}`,
    });
  });
  return blocks;
}

/** Paragraphs for a word list in which words were only replaced in place, each by one with the
 *  same speaker and channel (the listen trail's heard marks): the earlier paragraphs with just
 *  those holding a replaced word rebuilt, so a heard mark does not re-derive an hour of words.
 *  The earlier list itself when nothing was replaced; null when the change is of another kind. */
export function patchSpeakerParagraphs(
  prevWords: readonly WordJson[],
  prevParagraphs: SpeakerParagraph[],
  nextWords: readonly WordJson[],
): SpeakerParagraph[] | null {
  if (prevWords.length !== nextWords.length) return null;
  const changed: number[] = [];
  for (let i = 0; i < nextWords.length; i++) {
    const a = prevWords[i]!;
    const b = nextWords[i]!;
    if (a === b) continue;
    if (a.speaker !== b.speaker || a.channel !== b.channel) return null;
    changed.push(i);
  }
  if (changed.length === 0) return prevParagraphs;
  const offsets: number[] = [];
  let total = 0;
  for (const p of prevParagraphs) {
    offsets.push(total);
    total += p.words.length;
  }
  if (total !== prevWords.length) return null;
  const out = prevParagraphs.slice();
  let k = 0;
  for (const i of changed) {
    while (k + 1 < offsets.length && offsets[k + 1]! <= i) k++;
    const at = i - offsets[k]!;
    const cur = out[k]!;
    if (prevParagraphs[k]!.words[at] !== prevWords[i]) return null;
    const words = cur === prevParagraphs[k] ? cur.words.slice() : cur.words;
    words[at] = nextWords[i]!;
    out[k] = { speaker: cur.speaker, words, start: words[0]!.start, end: words[words.length - 1]!.end };
  }
  return out;
}

export interface EditorBlockCache {
  enabled: ReadonlySet<number> | null | undefined;
  /** By key: the paragraphs a block was formed from, and the block (null when none was shown). */
  runs: Map<string, { parts: readonly SpeakerParagraph[]; block: EditorBlock | null }>;
}

export function newEditorBlockCache(): EditorBlockCache {
  return { enabled: null, runs: new Map() };
}

/** buildEditorBlocks, keeping the block objects (so their views are skipped) of every run of
 *  paragraphs that is the same as last time, or whose shown records are all the same. */
export function buildEditorBlocksReusing(
  paragraphs: readonly SpeakerParagraph[],
  enabled: ReadonlySet<number> | null | undefined,
  cache: EditorBlockCache,
): EditorBlock[] {
  const sameFilter = cache.enabled === enabled;
  const runs: EditorBlockCache["runs"] = new Map();
  const blocks: EditorBlock[] = [];
  let k = 0;
  for (let i = 0; i < paragraphs.length; ) {
    let j = i + 1;
    while (j < paragraphs.length && paragraphs[j]!.speaker === paragraphs[i]!.speaker) j++;
    const parts = paragraphs.slice(i, j);
    const refKey = `${String(parts[0]!.start)}-${String(parts[parts.length - 1]!.end)}-${k}`;
    const old = cache.runs.get(refKey);
    let block: EditorBlock | null;
    if (sameFilter && old && old.parts.length === parts.length && old.parts.every((p, n) => p === parts[n])) block = old.block;
    else {
      block = buildEditorBlocks(parts, enabled)[0] ?? null;
      if (block) {
        block = { ...block, refKey };
        const prev = old?.block;
        if (prev && sameBlock(prev, block)) block = prev;
      }
    }
    runs.set(refKey, { parts, block });
    if (block) blocks.push(block);
    i = j;
    k++;
  }
  cache.enabled = enabled;
  cache.runs = runs;
  return blocks;
}

function sameBlock(a: EditorBlock, b: EditorBlock): boolean {
  if (a.speaker !== b.speaker || a.rowStart !== b.rowStart || a.rowEnd !== b.rowEnd || a.paragraphStartSec !== b.paragraphStartSec) return false;
  const x = a.visibleWords;
  const y = b.visibleWords;
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

/** Paragraphs as the page derives them: a new one wherever the trimmed raw speaker changes; the
 *  shown name is the display label. For the test page and for callers without their own. */
export function paragraphsFromWords(words: readonly WordJson[]): SpeakerParagraph[] {
  const out: SpeakerParagraph[] = [];
  let key: string | null = null;
  for (const w of words) {
    const k = (typeof w.speaker === "string" ? w.speaker : "").trim();
    const cur = out[out.length - 1];
    if (!cur || k !== key) {
      out.push({ speaker: speakerDisplayLabel(w.speaker), words: [w], start: w.start, end: w.end });
      key = k;
    } else {
      cur.words.push(w);
      cur.end = w.end;
    }
  }
  return out;
}

export function previousParagraphSpeaker(paragraphs: readonly SpeakerParagraph[], rowStart: number): string {
  let best: SpeakerParagraph | null = null;
  for (const p of paragraphs) {
    if (isNum(p.end) && p.end <= rowStart + 0.001 && (!best || p.end > best.end)) best = p;
  }
  const label = best ? best.speaker.replace(/\u200B/g, "").trim() : "";
  return label || "Other";
}

export function caretWordPosition(text: string, caret: number, tokenCount: number): { wordIndex: number; offsetInWord: number } | null {
  const spans = tokenSpans(text);
  if (spans.length === 0 || spans.length !== tokenCount) return null;
  const offset = Math.min(Math.max(0, caret), text.length);
  if (offset > spans[spans.length - 1]!.end) return null;
  for (let i = 0; i < spans.length; i++) {
    const s = spans[i]!;
    if (offset <= s.start) return { wordIndex: i, offsetInWord: 0 };
    if (offset < s.end) return { wordIndex: i, offsetInWord: offset - s.start };
    if (offset === s.end) return i + 1 < spans.length ? { wordIndex: i + 1, offsetInWord: 0 } : null;
  }
  return null;
}

/** Tokens and the index where the second part begins; null when the split would come after the
 *  last token. */
export function splitBlockWordsAtCaret(tokens: readonly string[], pos: { wordIndex: number; offsetInWord: number }): { tokens: string[]; splitAt: number } | null {
  const { wordIndex, offsetInWord } = pos;
  const tok = tokens[wordIndex];
  if (tok === undefined) return null;
  if (offsetInWord <= 0) return { tokens: tokens.slice(), splitAt: wordIndex };
  if (offsetInWord >= tok.length) return wordIndex + 1 >= tokens.length ? null : { tokens: tokens.slice(), splitAt: wordIndex + 1 };
  const out = tokens.slice(0, wordIndex).concat([tok.slice(0, offsetInWord), tok.slice(offsetInWord)], tokens.slice(wordIndex + 1));
  return { tokens: out, splitAt: wordIndex + 1 };
}

/** The block's words after an Enter at a caret offset in its text, or null when nothing splits.
 *  Word records stay as they are except for their speaker: the last word before the caret gets
 *  its speaker with the paragraph mark, the words after it the previous paragraph's speaker. A
 *  caret inside a word cuts that word in two over its own time span. */
export function enterSplitBlockWords(
  block: EditorBlock,
  bodyText: string,
  caretCharOffset: number,
  paragraphs: readonly SpeakerParagraph[],
): WordJson[] | null {
  const spans = tokenSpans(bodyText);
  const pos = caretWordPosition(bodyText, caretCharOffset, spans.length);
  if (!pos) return null;
  const split = splitBlockWordsAtCaret(spans.map((s) => bodyText.slice(s.start, s.end)), pos);
  if (!split || split.splitAt >= split.tokens.length) return null;
  const newSpeaker = previousParagraphSpeaker(paragraphs, block.rowStart);
  // Typed but not yet committed text counts: the records as the text now reads.
  const base = provisionalWordsFromText(bodyText, block.visibleWords);
  const before: WordJson[] = [];
  const after: WordJson[] = [];
  let tokenIndex = 0;
  for (const rec of base) {
    const recTokens = tokenizeText(typeof rec.word === "string" ? rec.word : "");
    const first = tokenIndex;
    tokenIndex += recTokens.length;
    const cutsHere = pos.wordIndex >= first && pos.wordIndex < tokenIndex && (pos.wordIndex > first || pos.offsetInWord > 0);
    if (!cutsHere) {
      const isBefore = recTokens.length > 0 ? tokenIndex <= pos.wordIndex : first < pos.wordIndex;
      (isBefore && after.length === 0 ? before : after).push(rec);
      continue;
    }
    // The caret lies inside this record: cut its text at the caret.
    const inRec = recTokens.slice(0, pos.wordIndex - first).join(" ");
    const tok = recTokens[pos.wordIndex - first]!;
    const left = [inRec, tok.slice(0, pos.offsetInWord)].filter((x) => x.length).join(" ");
    const right = [tok.slice(pos.offsetInWord), ...recTokens.slice(pos.wordIndex - first + 1)].filter((x) => x.length).join(" ");
    const [l, r] = retimeTokens([rec], [left, right]);
    before.push(l!);
    after.push(r!);
  }
  if (after.length === 0) return null;
  const out = before.slice();
  if (out.length > 0) {
    const last = out[out.length - 1]!;
    out[out.length - 1] = { ...last, speaker: `${typeof last.speaker === "string" ? last.speaker : ""}${PARAGRAPH_MARK}` };
  }
  for (const rec of after) out.push({ ...rec, speaker: newSpeaker });
  return out;
}

/** Puts a block's new words into the word list in place of exactly its shown words (found by
 *  record), keeping every word the channel filter hides. When hidden words sat between shown
 *  ones, time order is restored by a stable sort on start. Null when the block is stale. */
export function spliceBlockWords(words: readonly WordJson[], shown: readonly WordJson[], replacement: readonly WordJson[]): WordJson[] | null {
  if (shown.length === 0) return null;
  const wanted = new Set(shown);
  let first = -1;
  let last = -1;
  let found = 0;
  for (let i = 0; i < words.length; i++) {
    if (wanted.has(words[i]!)) {
      if (first < 0) first = i;
      last = i;
      found++;
    }
  }
  if (first < 0) return null;
  const contiguous = last - first + 1 === found;
  if (contiguous) return words.slice(0, first).concat(replacement, words.slice(last + 1));
  const hidden = words.slice(first, last + 1).filter((w) => !wanted.has(w));
  const middle = replacement.concat(hidden).map((w, i) => ({ w, i }));
  const key = (w: WordJson) => (isNum(w.start) ? w.start : Number.POSITIVE_INFINITY);
  middle.sort((a, b) => key(a.w) - key(b.w) || a.i - b.i);
  return words.slice(0, first).concat(middle.map((m) => m.w), words.slice(last + 1));
}

/** Positions of the given records in the word list (missing ones left out). */
export function globalIndicesOf(words: readonly WordJson[], shown: readonly WordJson[]): number[] {
  const wanted = new Set(shown);
  const out: number[] = [];
  words.forEach((w, i) => {
    if (wanted.has(w)) out.push(i);
  });
  return out;
}

// ---- listen trail ----

export interface ListenTrailMemory {
  lastTime: number | null;
  boundary: number | null;
}

const trailTimeOf = (w: WordJson) => (isNum(w.end) ? w.end : isNum(w.start) ? w.start : 0);

/** One step of the listen trail. Returns the new word list when words were confirmed, else
 *  null; updates the memory in place. A re-run with no time step while playing (the word list
 *  changed, often by the trail's own confirmations) keeps the boundary, so no heard word is
 *  skipped. */
export function listenTrailStep(
  memory: ListenTrailMemory,
  words: readonly WordJson[],
  currentTime: number,
  isPlaying: boolean,
  enabled: boolean,
  nowIso: () => string,
): WordJson[] | null {
  const now = isNum(currentTime) ? currentTime : 0;
  if (memory.lastTime === null) {
    memory.lastTime = now;
    memory.boundary = now;
    return null;
  }
  const prevTime = memory.lastTime;
  const step = now - prevTime;
  memory.lastTime = now;
  if (!enabled) return null;
  if (isPlaying && step === 0) return null;
  if (!(isPlaying && step > 0 && step < 0.35)) {
    memory.boundary = now;
    return null;
  }
  const trailPoint = now - LISTEN_TRAIL_LAG_SEC;
  const boundary = memory.boundary ?? prevTime;
  if (!isNum(trailPoint) || trailPoint <= 0 || words.length === 0 || !isNum(boundary) || !(boundary < trailPoint)) return null;
  let out: WordJson[] | null = null;
  let stamp: string | null = null;
  // Words are in time order: start the scan near the boundary and stop well past the point.
  let i = firstIndexEndingAfter(words, boundary);
  for (; i < words.length; i++) {
    const w = words[i]!;
    const t = trailTimeOf(w);
    if (isNum(w.start) && w.start > trailPoint + 3.5) break;
    if (t > boundary && t <= trailPoint && w.confirmed !== true) {
      out ??= words.slice();
      stamp ??= nowIso();
      out[i] = { ...w, confirmed: true, confirmedAt: stamp, confirmedAs: "auto" };
    }
  }
  memory.boundary = trailPoint;
  return out;
}

function firstIndexEndingAfter(words: readonly WordJson[], t: number): number {
  let lo = 0;
  let hi = words.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const s = words[mid]!.start;
    if (isNum(s) && s < t - 3.5) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// ---- times and blocks ----

export function blockIndexAtTime(blocks: readonly { rowStart: number; rowEnd: number }[], t: number): number {
  let lo = 0;
  let hi = blocks.length;
  // Blocks are in time order: find the last block starting at or before t + 0.001.
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid]!.rowStart <= t + 0.001) lo = mid + 1;
    else hi = mid;
  }
  for (let i = Math.max(0, lo - 4); i < Math.min(blocks.length, lo + 1); i++) {
    const b = blocks[i]!;
    if (t >= b.rowStart - 0.001 && t <= b.rowEnd + 0.001) return i;
  }
  return lo > 0 ? lo - 1 : 0;
}

/** Scroll target of a time: the block holding it, else the one whose middle is nearest. */
export function scrollTargetBlock(blocks: readonly { rowStart: number; rowEnd: number }[], t: number): number {
  if (blocks.length === 0) return -1;
  const holder = blocks.findIndex((b) => t >= b.rowStart - 0.01 && t <= b.rowEnd + 0.01);
  if (holder >= 0) return holder;
  let best = 0;
  let bestDist = Infinity;
  blocks.forEach((b, i) => {
    const d = Math.abs((b.rowStart + b.rowEnd) / 2 - t);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  });
  return best;
}

/** The waveform window for the blocks in view, or null when it should not be sent. */
export function viewportWindow(
  rows: readonly { rowStart: number; rowEnd: number }[],
  last: { start: number; duration: number } | null,
): { start: number; duration: number } | null {
  if (rows.length === 0) return null;
  let lo = Infinity;
  let hi = -Infinity;
  for (const r of rows) {
    if (isNum(r.rowStart)) lo = Math.min(lo, r.rowStart);
    if (isNum(r.rowEnd)) hi = Math.max(hi, r.rowEnd);
  }
  if (!isNum(lo) || !isNum(hi)) return null;
  const win = { start: Math.max(0, lo), duration: Math.max(0.01, hi - lo) };
  if (last && Math.abs(last.start - win.start) < 0.3 && Math.abs(last.duration - win.duration) < 0.3) return null;
  return win;
}
