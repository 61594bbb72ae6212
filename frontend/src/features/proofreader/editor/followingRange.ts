// The blocks near the screen whose editors are mounted. Building a block's editor is the costly
// part of showing it: after a jump to a part of the transcript not shown before, two dozen
// editors built at once made frames of 50–200 ms. The first range is taken whole (the page opens
// ready to type); later the blocks that come on screen show their text at once, and their editors,
// the blocks around them and the dropping of the blocks a jump left behind come a few per frame.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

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

/** What of `current` stays rendered as `target` moves, with `must` (the blocks that have to show
 *  now, inside the target) added: the part of `current` inside the target when it reaches `must`,
 *  else `must` alone. After a jump far away only the blocks near the screen are built in its
 *  frame; the margin around them comes a few blocks per frame. */
export function coverRange(current: BlockRange, target: BlockRange, must: BlockRange): BlockRange {
  if (isEmpty(must)) return target;
  const lo = Math.max(current.first, target.first);
  const hi = Math.min(current.last, target.last);
  if (isEmpty(current) || lo > hi || hi < must.first - 1 || lo > must.last + 1) return must;
  return { first: Math.min(lo, must.first), last: Math.max(hi, must.last) };
}

/** Blocks rendered around `must`: those in it at once, the rest of `target` `perFrame` at a time,
 *  and none while `hold()` says the page is busy (a scroll animation running). `initial` is what
 *  the page rendered before it could measure. */
export function useGrowingRange(target: BlockRange, must: BlockRange, perFrame: number, hold: () => boolean, initial: BlockRange = must): BlockRange {
  const [current, setCurrent] = useState<BlockRange>(initial);
  const shown = coverRange(current, target, must);
  const holdRef = useRef(hold);
  holdRef.current = hold;
  useEffect(() => {
    if (sameRange(shown, target)) {
      if (!sameRange(current, shown)) setCurrent(shown);
      return;
    }
    let frame = 0;
    const step = () => {
      if (holdRef.current()) frame = requestAnimationFrame(step);
      else setCurrent(stepRangeTowards(shown, target, perFrame));
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [shown.first, shown.last, target.first, target.last, perFrame]);
  return shown;
}

/** A range of blocks following `target` frame by frame, `perFrame` blocks at a time (none while
 *  `hold()` says the page is busy). */
export function useFollowingRange(target: BlockRange, perFrame: number, hold: () => boolean = () => false): BlockRange {
  const [current, setCurrent] = useState<BlockRange>(target);
  const opened = useRef(!isEmpty(target));
  // The first range is taken whole, in the render that shows it.
  const shown = !opened.current && !isEmpty(target) ? target : current;
  const holdRef = useRef(hold);
  holdRef.current = hold;
  useEffect(() => {
    if (!opened.current && !isEmpty(target)) {
      opened.current = true;
      setCurrent(target);
      return;
    }
    if (sameRange(current, target)) return;
    let frame = 0;
    const step = () => {
      if (holdRef.current()) frame = requestAnimationFrame(step);
      else setCurrent((c) => stepRangeTowards(c, target, perFrame));
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target.first, target.last, current, perFrame]);
  return shown;
}

const EMPTY: BlockRange = { first: 0, last: -1 };

/** The blocks of `before` that `after` no longer holds, when they are one run (else empty). */
export function leftBehind(before: BlockRange, after: BlockRange): BlockRange {
  if (isEmpty(before)) return EMPTY;
  if (isEmpty(after) || after.last < before.first || after.first > before.last) return before;
  if (before.first < after.first && before.last <= after.last) return { first: before.first, last: after.first - 1 };
  if (before.last > after.last && before.first >= after.first) return { first: after.last + 1, last: before.last };
  return EMPTY;
}

const within = (r: BlockRange, outer: BlockRange): BlockRange => ({ first: Math.max(r.first, outer.first), last: Math.min(r.last, outer.last) });

/** Where the blocks still to drop start after one frame's step: `perFrame` blocks, fewer when
 *  more than `editorsPerFrame` of them hold editors (taking an editor down costs several blocks). */
export function nextRetiringFirst(r: Retiring, perFrame: number, editorsPerFrame: number): number {
  const next = r.blocks.first + perFrame;
  const editors = within(r.editors, { first: r.blocks.first, last: next - 1 });
  return editors.last - editors.first + 1 > editorsPerFrame ? editors.first + editorsPerFrame : next;
}

export interface Retiring {
  /** Blocks no longer near the screen that are still rendered. */
  blocks: BlockRange;
  /** Those of them whose editors are still mounted. */
  editors: BlockRange;
}

/** Blocks left behind by a move of the rendered range (a jump far away) are dropped `perFrame` at
 *  a time, their editors with them, and none while `hold()`: taking two dozen editors down in
 *  the jump's frame cost as much as building them. A move leaving fewer behind drops them at once. */
export function useRetiringBlocks(rendered: BlockRange, editors: BlockRange, perFrame: number, editorsPerFrame: number, hold: () => boolean): Retiring {
  // Held in a ref and taken up during the render that moves the range, so that no render shows
  // the move without what it left behind; the state only asks for the renders of later steps.
  const retiring = useRef<Retiring>({ blocks: EMPTY, editors: EMPTY });
  const [, setStep] = useState(0);
  const before = useRef<{ rendered: BlockRange; editors: BlockRange } | null>(null);
  const holdRef = useRef(hold);
  holdRef.current = hold;
  const b = before.current;
  if (b && isEmpty(retiring.current.blocks)) {
    const left = leftBehind(b.rendered, rendered);
    if (left.last - left.first + 1 > perFrame) retiring.current = { blocks: left, editors: within(b.editors, left) };
  }
  const shown = retiring.current;
  useLayoutEffect(() => {
    before.current = { rendered, editors };
  });
  useEffect(() => {
    if (isEmpty(shown.blocks)) return;
    let frame = 0;
    const step = () => {
      if (holdRef.current()) {
        frame = requestAnimationFrame(step);
        return;
      }
      const blocks = { first: nextRetiringFirst(shown, perFrame, editorsPerFrame), last: shown.blocks.last };
      retiring.current = isEmpty(blocks) ? { blocks: EMPTY, editors: EMPTY } : { blocks, editors: within(shown.editors, blocks) };
      setStep((n) => n + 1);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [shown, perFrame, editorsPerFrame]);
  return shown;
}

/** Blocks built ahead of an eased scroll, so that none of its frames builds a screen of them:
 *  `prepare(range)` builds `range` `perFrame` blocks a frame and resolves in the frame after all of
 *  them are rendered (or after `maxFrames`, whatever is left then being built as they come on
 *  screen). A
 *  later call replaces the range, resolving the earlier one. The range stays rendered until
 *  `hold()` lets go after the scroll (the blocks around the screen have taken it over by then). */
export function usePreparedRange(perFrame: number, maxFrames: number, hold: () => boolean): { range: BlockRange; prepare: (target: BlockRange) => Promise<void> } {
  const [state, setState] = useState<{ current: BlockRange; target: BlockRange }>({ current: EMPTY, target: EMPTY });
  const pending = useRef<{ resolve: () => void; frames: number } | null>(null);
  const holdRef = useRef(hold);
  holdRef.current = hold;
  const settle = () => {
    pending.current?.resolve();
    pending.current = null;
  };
  const prepare = useCallback(
    (target: BlockRange) =>
      new Promise<void>((resolve) => {
        settle();
        if (isEmpty(target)) return resolve();
        pending.current = { resolve, frames: 0 };
        setState((s) => ({ current: stepRangeTowards(s.current, target, perFrame), target }));
      }),
    [perFrame],
  );
  const { current, target } = state;
  useEffect(() => {
    if (isEmpty(target)) return;
    let frame = 0;
    const p = pending.current;
    const done = p && (sameRange(current, target) || ++p.frames >= maxFrames);
    // Resolved in the frame after the last blocks came: the scroll's first step, a screen away,
    // is then not in the frame that lays them out.
    const step = () => {
      if (done && pending.current === p) {
        settle();
        frame = requestAnimationFrame(step);
      } else if (pending.current) setState((s) => ({ current: stepRangeTowards(s.current, s.target, perFrame), target: s.target }));
      else if (holdRef.current()) frame = requestAnimationFrame(step);
      else setState({ current: EMPTY, target: EMPTY });
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [current, target, perFrame, maxFrames]);
  useEffect(() => settle, []);
  return { range: current, prepare };
}
