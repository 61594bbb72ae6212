// When the user last pressed a key, for background work that would make the frame painting that
// key late: a heavy step due right after a key waits for a quiet frame, but never long.

/** How long after a key a heavy step counts as landing in that key's frames. */
export const INPUT_HOLD_MS = 50;
/** The longest a step waits for quiet, from when it became due (sound must follow soon). */
export const INPUT_YIELD_LIMIT_MS = 250;

/** Whether a step due since `dueSince` should wait: a key came within the hold and the step has
 *  not yet waited its limit. */
export function shouldYieldToInput(now: number, lastInputAt: number, dueSince: number): boolean {
  return now - lastInputAt < INPUT_HOLD_MS && now - dueSince < INPUT_YIELD_LIMIT_MS;
}

export interface InputActivity {
  /** Starts listening (once per page; later calls do nothing). */
  watch(): void;
  now(): number;
  /** When the last key was handled, on the `now` clock; −∞ before any. */
  lastInputAt(): number;
  /** `shouldYieldToInput` at the present moment. */
  shouldYield(dueSince: number): boolean;
}

export function createInputActivity(target: EventTarget, now: () => number): InputActivity {
  let last = Number.NEGATIVE_INFINITY;
  let watching = false;
  const note = () => {
    last = now();
  };
  return {
    watch() {
      if (watching) return;
      watching = true;
      // Capture phase: the time is noted even when an editor stops the event.
      for (const type of ["keydown", "beforeinput"]) target.addEventListener(type, note, { capture: true, passive: true });
    },
    now,
    lastInputAt: () => last,
    shouldYield: (dueSince) => shouldYieldToInput(now(), last, dueSince),
  };
}

/** The page's own. */
export const inputActivity: InputActivity = createInputActivity(
  typeof window === "undefined" ? new EventTarget() : window,
  () => performance.now(),
);
