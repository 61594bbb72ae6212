// The listen trail: words the audio has played past are marked as heard, a little behind the
// playhead. The marks are gathered as spans of time, shown on the words at once by the editor's
// decorations, and applied to the word list in one change now and then while playing (once it
// stops, soon after), never while the reviewer is typing. Every list change is a new list of
// tens of thousands of words that each reader of the whole list looks at again: once a second,
// those changes made about half of what the page's script threw away while playing, and a change
// several times a second landed in the frames where keys were being drawn.
import type { WordJson } from "@qeb/pipeline";
import { LISTEN_TRAIL_LAG_SEC } from "@/features/playback";
import type { InputActivity } from "@/shared/keyboard/inputActivity";
import { COMMIT_DELAY_MS } from "./segmentSession";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export interface ListenTrailMemory {
  lastTime: number | null;
  boundary: number | null;
}

/** Words whose trail time is in (from, to] were heard at `at`. */
export interface HeardSpan {
  from: number;
  to: number;
  at: string;
}

/** The shortest time between two batches of heard marks applied to the list while playing. */
export const HEARD_BATCH_MS = 15_000;
/** How long after a key the marks wait: past the editor's commit of the typing. */
export const TYPING_HOLD_MS = COMMIT_DELAY_MS + 300;

/** Spans of frames heard within this time of the first share its time stamp. */
const SPAN_JOIN_MS = 250;

/** The time the trail marks a word heard at: its end. */
export const trailTimeOf = (w: WordJson) => (isNum(w.end) ? w.end : isNum(w.start) ? w.start : 0);

/** One step of the playhead: the span of time the trail passed, else null; updates the memory
 *  in place. Only steady playing counts (a seek, a pause or a slow frame restarts the trail
 *  where the playhead is), and a re-run with no time step keeps the boundary. */
export function listenTrailAdvance(memory: ListenTrailMemory, currentTime: number, isPlaying: boolean, enabled: boolean): { from: number; to: number } | null {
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
  if (!isNum(trailPoint) || trailPoint <= 0 || !isNum(boundary) || !(boundary < trailPoint)) return null;
  memory.boundary = trailPoint;
  return { from: boundary, to: trailPoint };
}

/** The list with the words of the spans marked heard (a word already confirmed keeps its mark),
 *  else null when no word changed. The list is found by time, so marks gathered before an edit
 *  land on the edited list. */
export function applyHeard(words: readonly WordJson[], spans: readonly HeardSpan[]): WordJson[] | null {
  let out: WordJson[] | null = null;
  for (const span of spans) {
    // Words are in time order: start the scan near the span and stop well past its end.
    for (let i = firstIndexEndingAfter(words, span.from); i < words.length; i++) {
      const w = (out ?? words)[i]!;
      if (isNum(w.start) && w.start > span.to + 3.5) break;
      const t = trailTimeOf(w);
      if (t > span.from && t <= span.to && w.confirmed !== true) {
        out ??= words.slice();
        out[i] = { ...w, confirmed: true, confirmedAt: span.at, confirmedAs: "auto" };
      }
    }
  }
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

export interface ListenTrailIo {
  /** The list as it is now. */
  words(): readonly WordJson[];
  /** Hands a list with heard marks to the page (no save). */
  setWords(next: WordJson[]): void;
  nowIso(): string;
  /** The page's keys (the marks wait while they come) and the clock the batches are timed by. */
  input: Pick<InputActivity, "now" | "lastInputAt">;
}

/** The marks gathered and not yet on the list, as the editor's decorations show them. */
export interface HeardMarks {
  /** Whether the word was heard and its mark still waits for the list. */
  isPending(w: WordJson): boolean;
  /** Calls `onHeard` with each stretch of trail time a step marks heard. */
  watch(onHeard: (from: number, to: number) => void): () => void;
}

export interface ListenTrail extends HeardMarks {
  /** A playhead step, or a re-run when playing, the words or the switch changed. */
  step(currentTime: number, isPlaying: boolean, enabled: boolean): void;
  /** Applies the gathered marks now (the switch turned off, the editor going away). */
  flush(): void;
  /** A list about to be saved, with the gathered marks on it: they are stored with it. */
  absorb(words: WordJson[]): WordJson[];
  /** Starts afresh where the playhead next is (the switch turned back on). */
  restart(): void;
  dispose(): void;
}

export function createListenTrail(io: ListenTrailIo): ListenTrail {
  let memory: ListenTrailMemory = { lastTime: null, boundary: null };
  let pending: HeardSpan[] = [];
  let lastApplied = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastSpanAt = -Infinity;
  let playing = false;
  const watchers = new Set<(from: number, to: number) => void>();

  const apply = () => {
    if (pending.length === 0) return;
    const words = io.words();
    lastApplied = io.input.now();
    // No words yet: the marks wait for the list (the next step schedules them again).
    if (words.length === 0) return;
    const next = applyHeard(words, pending);
    pending = [];
    if (next) io.setWords(next);
  };
  // The marks wait out the typing, much longer than a heavy step yields to a key.
  const typingUntil = () => io.input.lastInputAt() + TYPING_HOLD_MS;
  const schedule = () => {
    if (timer !== null || pending.length === 0) return;
    const now = io.input.now();
    // Stopped, the marks go to the list as soon as the typing allows.
    const wait = Math.max(0, playing ? lastApplied + HEARD_BATCH_MS - now : 0, typingUntil() - now);
    timer = setTimeout(() => {
      timer = null;
      // A key since the wait began moves it on.
      if (io.input.now() < typingUntil()) schedule();
      else apply();
    }, wait);
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  return {
    step(currentTime, isPlaying, enabled) {
      // The playing stopped: a batch timed for steady playing is due now.
      if (playing && !isPlaying) cancel();
      playing = isPlaying;
      const span = listenTrailAdvance(memory, currentTime, isPlaying, enabled);
      if (span) {
        // A frame's span continues the last one heard moments ago: one span, one time stamp.
        const last = pending[pending.length - 1];
        const now = io.input.now();
        if (last && last.to === span.from && now - lastSpanAt < SPAN_JOIN_MS) last.to = span.to;
        else {
          pending.push({ ...span, at: io.nowIso() });
          lastSpanAt = now;
        }
        for (const onHeard of watchers) onHeard(span.from, span.to);
      }
      schedule();
    },
    isPending(w) {
      if (w.confirmed === true) return false;
      const t = trailTimeOf(w);
      for (let i = pending.length - 1; i >= 0; i--) if (t > pending[i]!.from && t <= pending[i]!.to) return true;
      return false;
    },
    watch(onHeard) {
      watchers.add(onHeard);
      return () => watchers.delete(onHeard);
    },
    flush() {
      cancel();
      apply();
    },
    absorb(words) {
      if (pending.length === 0 || words.length === 0) return words;
      cancel();
      const next = applyHeard(words, pending) ?? words;
      pending = [];
      lastApplied = io.input.now();
      return next;
    },
    restart() {
      memory = { lastTime: null, boundary: null };
    },
    dispose() {
      cancel();
    },
  };
}
