// The blocks near the screen whose editors are mounted. Building a block's editor is the costly
// part of showing it: after a jump to a part of the transcript not shown before, two dozen
// editors built at once made frames of 50–200 ms. The first range is taken whole (the page opens
// ready to type); later the blocks that come near show their text at once and get their editors
// a few per frame, the ones nearest the middle of the screen first.
import { useEffect, useRef, useState } from "react";

export interface BlockRange {
  first: number;
  last: number;
}

/** Editors built per frame while catching up. */
export const EDITORS_PER_FRAME = 2;

const isEmpty = (r: BlockRange) => r.last < r.first;

/** One frame's step of the following range towards its target: what left the target goes
 *  at once, and up to `perFrame` blocks are added, alternately below and above, from what stays
 *  (or, when nothing does, from the target's middle). */
export function stepRangeTowards(current: BlockRange, target: BlockRange, perFrame: number): BlockRange {
  if (isEmpty(target)) return target;
  let lo = Math.max(current.first, target.first);
  let hi = Math.min(current.last, target.last);
  if (isEmpty(current) || lo > hi) {
    lo = (target.first + target.last) >> 1;
    hi = lo - 1;
  }
  for (let budget = perFrame; budget > 0 && (lo > target.first || hi < target.last); ) {
    if (hi < target.last) {
      hi++;
      budget--;
    }
    if (budget > 0 && lo > target.first) {
      lo--;
      budget--;
    }
  }
  return { first: lo, last: hi };
}

const sameRange = (a: BlockRange, b: BlockRange) => a.first === b.first && a.last === b.last;

/** A range of blocks following `target` frame by frame, `perFrame` blocks at a time. */
export function useFollowingRange(target: BlockRange, perFrame: number): BlockRange {
  const [current, setCurrent] = useState<BlockRange>(target);
  const opened = useRef(!isEmpty(target));
  // The first range is taken whole, in the render that shows it.
  const shown = !opened.current && !isEmpty(target) ? target : current;
  useEffect(() => {
    if (!opened.current && !isEmpty(target)) {
      opened.current = true;
      setCurrent(target);
      return;
    }
    if (sameRange(current, target)) return;
    const frame = requestAnimationFrame(() => setCurrent((c) => stepRangeTowards(c, target, perFrame)));
    return () => cancelAnimationFrame(frame);
  }, [target.first, target.last, current, perFrame]);
  return shown;
}
