// Edits of one speaker block without React: the Enter split at the caret, and putting a block's
// edited words back into the whole word list.
import type { WordJson } from "@qeb/pipeline";
import { PARAGRAPH_MARK } from "@/domain/words/wordDiagnostics";
import { provisionalWordsFromText, retimeTokens, tokenSpans, tokenizeText } from "@/domain/words/wordRetiming";
import type { EditorBlock, SpeakerParagraph } from "./blocks";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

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
