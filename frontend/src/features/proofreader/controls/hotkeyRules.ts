// Where the proofreader's playback keys land: plain arithmetic over the word list, so the key
// handler stays a thin dispatcher.

export interface TimedWord {
  start: number;
  end: number;
}

/** Seek targets stay within [0, limit]; an unknown duration leaves the top open. */
export function seekLimit(duration: number): number {
  return duration > 0 ? duration : Number.MAX_SAFE_INTEGER;
}

export const clampSeek = (t: number, limit: number) => Math.min(limit, Math.max(0, t));

/** "<" / ">": the start of the word before or after the one under the playhead; 5 s when the
 *  playhead is in a gap, or at the first (back) or last (forward) word. */
export function wordStepTarget(words: readonly TimedWord[], t: number, forward: boolean, limit: number): number {
  const i = words.findIndex((w) => w.start <= t && t < w.end);
  let target = forward ? t + 5 : t - 5;
  if (i >= 0) {
    const next = forward ? words[i + 1] : words[i - 1];
    if (next) target = next.start;
  }
  return clampSeek(target, limit);
}

/** ArrowUp / ArrowDown: the current word is the last one starting at or before the playhead
 *  (the first when none does); the target is its neighbour's start. Null for no words. */
export function adjacentWordStart(words: readonly TimedWord[], t: number, forward: boolean, limit: number): number | null {
  if (words.length === 0) return null;
  let index = 0;
  for (let i = 0; i < words.length; i++) {
    if (words[i]!.start <= t) index = i;
    else break;
  }
  const target = forward ? Math.min(words.length - 1, index + 1) : Math.max(0, index - 1);
  return clampSeek(words[target]!.start, limit);
}

/** Left/right step: Shift 5 s wins over Alt 0.5 s; otherwise 2 s. */
export function arrowStep(e: Pick<KeyboardEvent, "shiftKey" | "altKey">): number {
  return e.shiftKey ? 5 : e.altKey ? 0.5 : 2;
}

/** Direction of "<" / ">" (some layouts report Shift+Comma / Shift+Period); forward wins a tie. */
export function wordStepForward(e: Pick<KeyboardEvent, "key" | "code" | "shiftKey">): boolean | null {
  const back = e.key === "<" || (e.shiftKey && e.code === "Comma" && e.key !== ">");
  const forward = e.key === ">" || (e.shiftKey && e.code === "Period" && e.key !== "<");
  if (forward) return true;
  if (back) return false;
  return null;
}
