// Keeps what is on screen in place when blocks above it are built or dropped: their heights were
// estimates, and the page has no scroll anchoring of its own. The block at the screen's upper
// third and its offset in the body are noted in the render that changes the rendered blocks; once
// the change is laid out, the window is scrolled by how far that block moved. The window scrolls
// by whole pixels: the fraction left over is carried to the next change, so many small shifts
// never add up to a visible drift.
import { useLayoutEffect, useRef, type RefObject } from "react";
import type { BlockRange } from "./followingRange";
import { scrollableAncestor, scrollByPx } from "./scrolling";

interface Anchor {
  index: number;
  top: number;
}

/** The last child of `body` whose top is at or above `y` (px from the window's top), -1 when
 *  none is: a binary search, the children being in order down the page. */
export function lastChildStartingAbove(body: HTMLElement, y: number): number {
  const blocks = body.children;
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid]!.getBoundingClientRect().top <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

/** The block (child index of the body) at a third of the window's height, and its offset. */
function noteAnchor(body: HTMLElement): Anchor | null {
  const blocks = body.children;
  if (blocks.length === 0) return null;
  const bodyTop = body.getBoundingClientRect().top;
  const index = Math.max(0, lastChildStartingAbove(body, (window.innerHeight || 800) / 3));
  return { index, top: blocks[index]!.getBoundingClientRect().top - bodyTop };
}

/** The children of `body` (blocks or their spacers) reaching into `top`..`bottom` px of the window. */
export function childrenBetween(body: HTMLElement, top: number, bottom: number): BlockRange {
  const n = body.children.length;
  if (n === 0) return { first: 0, last: -1 };
  return { first: Math.max(0, lastChildStartingAbove(body, top)), last: Math.min(n - 1, lastChildStartingAbove(body, bottom)) };
}

export function useScrollAnchor(bodyRef: RefObject<HTMLElement | null>, rendered: BlockRange): void {
  const committed = useRef<BlockRange | null>(null);
  const noted = useRef<Anchor | null>(null);
  const owed = useRef(0);
  const was = committed.current;
  if (was && (was.first !== rendered.first || was.last !== rendered.last) && !noted.current && bodyRef.current) noted.current = noteAnchor(bodyRef.current);
  useLayoutEffect(() => {
    committed.current = rendered;
    const a = noted.current;
    noted.current = null;
    const body = bodyRef.current;
    const el = a && body ? (body.children[a.index] as HTMLElement | undefined) : undefined;
    if (!a || !body || !el) return;
    const moved = el.getBoundingClientRect().top - body.getBoundingClientRect().top - a.top + owed.current;
    const box = scrollableAncestor(body);
    const scrolled = () => (box ? box.scrollTop : window.scrollY);
    const before = scrolled();
    if (Math.abs(moved) >= 1) scrollByPx(box, moved);
    const left = moved - (scrolled() - before);
    // A shift the scroll range cut short is not owed to a later change.
    owed.current = Math.abs(left) < 1 ? left : 0;
  });
}
