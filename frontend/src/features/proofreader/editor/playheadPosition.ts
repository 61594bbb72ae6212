// Where a time sits inside a speaker block: which words lie under it, and its height in the
// block (for the playhead and jump-origin markers of the gutter).
import type { WordJson } from "@qeb/pipeline";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** Px from the block's top for a time inside it: the middle of the word under the time, else
 *  interpolated between word positions, else by time over the block. The word is found by the
 *  time, not by the active-word mark: that marks the playhead's word, which may be another one. */
export function timeOffsetInBlock(blockEl: HTMLElement, words: readonly WordJson[], t: number, rowStart: number, rowEnd: number): number {
  const blockRect = blockEl.getBoundingClientRect();
  const h = Math.max(blockRect.height, 1);
  const k = isNum(t) ? words.findIndex((w) => w.start <= t && t < w.end) : -1;
  const paragraph = blockEl.querySelector<HTMLElement>(".lex-segment-ce > p");
  const elements = paragraph ? Array.from(paragraph.children).filter((el) => el.tagName !== "BR") : [];
  const word = k >= 0 && elements.length === words.length ? elements[k]! : null;
  if (word) {
    const r = word.getBoundingClientRect();
    return Math.min(h, Math.max(0, r.top + r.height / 2 - blockRect.top));
  }
  const text = blockEl.querySelector<HTMLElement>(".lex-segment-ce");
  const tr = text?.getBoundingClientRect();
  const top = tr ? tr.top - blockRect.top : 0;
  const height = tr ? Math.max(tr.height, 12) : h;
  return top + offsetFraction(words, t, rowStart, rowEnd) * height;
}

/** The fraction (0–1) of the block's text height at which a time sits. */
export function offsetFraction(words: readonly WordJson[], t: number, rowStart: number, rowEnd: number): number {
  const n = words.length;
  if (n > 0 && isNum(t)) {
    let prevEnd = rowStart;
    let prevFraction = 0;
    let nextStart = rowEnd;
    let nextFraction = 1;
    let firstStart: number | null = null;
    for (let k = 0; k < n; k++) {
      const w = words[k]!;
      if (!isNum(w.start) || !isNum(w.end)) continue;
      firstStart ??= w.start;
      if (w.start <= t && t < w.end) return (k + (t - w.start) / Math.max(0.000001, w.end - w.start)) / Math.max(1, n);
      if (w.end <= t) {
        prevEnd = w.end;
        prevFraction = (k + 1) / n;
      } else if (w.start > t && w.start < nextStart + 1e-12) {
        nextStart = w.start;
        nextFraction = k / n;
        break;
      }
    }
    const first = firstStart ?? rowStart;
    if (t < first) return Math.min(1, Math.max(0, (t - rowStart) / Math.max(0.000001, first - rowStart))) * prevFraction;
    const gapEnd = nextStart > prevEnd ? nextStart : rowEnd;
    if (prevEnd <= t && t <= gapEnd && gapEnd > prevEnd) return prevFraction + ((t - prevEnd) / (gapEnd - prevEnd)) * (nextFraction - prevFraction);
  }
  if (rowEnd > rowStart + 0.000001) return Math.min(1, Math.max(0, (t - rowStart) / (rowEnd - rowStart)));
  return 0.5;
}

/** Which of the words lie under a time: the words' styles and the active-word marker depend on
 *  the time only through this, so the editor is re-rendered only when it changes. */
export function underKey(words: readonly WordJson[], t: number): string {
  if (!isNum(t)) return "";
  let key = "t";
  for (let k = 0; k < words.length; k++) {
    const w = words[k]!;
    if (w.start <= t && t < w.end) key += `,${k}`;
  }
  return key;
}
