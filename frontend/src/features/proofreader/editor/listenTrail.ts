// The listen trail: words the audio has played past are marked as heard, a little behind the
// playhead.
import type { WordJson } from "@qeb/pipeline";
import { LISTEN_TRAIL_LAG_SEC } from "@/features/playback";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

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
