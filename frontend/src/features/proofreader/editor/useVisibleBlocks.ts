// Which blocks of the transcript surface are near the screen (they get an editor) and which lie
// in the visible band (reported, for the waveform window), from the blocks' measured offsets and
// the scroll position: one measurement pass after the blocks or the body's size change, a binary
// search per scroll frame. (Observers on every block would cost every frame, thousands of
// blocks long.)
import { useEffect, useRef, useState, type RefObject } from "react";
import type { EditorBlock } from "./blocks";
import type { BlockRange } from "./followingRange";

/** How far beyond the viewport block editors are kept mounted. */
const LIVE_MARGIN_PX = 600;
const BOTTOM_RESERVE_PX = 28;

export interface VisibleBlocksReport {
  /** The blocks (indices) in the visible band, after every scroll frame or layout change. */
  onVisibleBlocksChange?: (indices: number[]) => void;
  /** Px at the top of the window covered by the page's bars (the band starts below). */
  topReservePx?: number;
}

/** The live range (first > last before the first measurement), the blocks on screen, the
 *  measured block heights by block key and the body's width (0 before the first measurement;
 *  read here, not while rendering, where it would force a layout pass in the middle of every
 *  surface render). */
export function useVisibleBlocks(
  bodyRef: RefObject<HTMLDivElement | null>,
  blocks: readonly EditorBlock[],
  report: () => VisibleBlocksReport,
): { live: BlockRange; onScreen: BlockRange; heights: RefObject<Map<string, number>>; width: RefObject<number> } {
  const [ranges, setRanges] = useState<{ live: BlockRange; onScreen: BlockRange }>({ live: { first: 0, last: -1 }, onScreen: { first: 0, last: -1 } });
  const heights = useRef(new Map<string, number>());
  const width = useRef(0);
  const latestReport = useRef(report);
  latestReport.current = report;
  // Measured again when the blocks' keys change, not when a block's words do (a heard mark
  // replaces the list about once a second): a count, compared without building a key of them all.
  const layout = useRef({ blocks, version: 0 });
  if (layout.current.blocks !== blocks) {
    const prev = layout.current.blocks;
    const same = prev.length === blocks.length && prev.every((b, i) => b.refKey === blocks[i]!.refKey);
    layout.current = { blocks, version: layout.current.version + (same ? 0 : 1) };
  }
  const layoutKey = layout.current.version;
  useEffect(() => {
    const body = bodyRef.current;
    if (!body) return;
    let offsets: number[] = [];
    let height = 0;
    const measure = () => {
      const els = body.querySelectorAll<HTMLElement>(":scope > [data-proofreader-block-index]");
      const box = body.getBoundingClientRect();
      offsets = Array.from(els, (el) => el.getBoundingClientRect().top - box.top);
      height = box.height;
      width.current = body.clientWidth;
      els.forEach((el, i) => {
        const key = el.dataset.blockKey;
        if (key && el.dataset.spacer === undefined) heights.current.set(key, (i + 1 < offsets.length ? offsets[i + 1]! : height) - offsets[i]!);
      });
    };
    const indexAt = (y: number) => {
      let lo = 0;
      let hi = offsets.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (offsets[mid]! <= y) lo = mid + 1;
        else hi = mid;
      }
      return Math.max(0, lo - 1);
    };
    let frame = 0;
    const check = () => {
      frame = 0;
      if (offsets.length === 0) return;
      const top = body.getBoundingClientRect().top;
      const view = window.innerHeight || 800;
      const first = indexAt(-top - LIVE_MARGIN_PX);
      const last = -top + view + LIVE_MARGIN_PX < 0 ? -1 : indexAt(-top + view + LIVE_MARGIN_PX);
      const shownFirst = indexAt(-top);
      const shownLast = -top + view < 0 ? -1 : indexAt(-top + view);
      setRanges((cur) =>
        cur.live.first === first && cur.live.last === last && cur.onScreen.first === shownFirst && cur.onScreen.last === shownLast
          ? cur
          : { live: { first, last }, onScreen: { first: shownFirst, last: shownLast } },
      );
      const wanted = latestReport.current();
      const report = wanted.onVisibleBlocksChange;
      if (report) {
        const reserve = wanted.topReservePx ?? 0;
        const bandTop = reserve - top;
        const bandBottom = view - BOTTOM_RESERVE_PX - top;
        let i = indexAt(bandTop);
        const shown: number[] = [];
        for (; i < offsets.length && offsets[i]! < bandBottom; i++) {
          const end = i + 1 < offsets.length ? offsets[i + 1]! : height;
          if (end > bandTop) shown.push(i);
        }
        report(shown);
      }
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(check);
    };
    const remeasure = () => {
      measure();
      schedule();
    };
    // A size change inside the body (a line wrapping as the reviewer types) is measured after
    // the frame that shows it: the offsets only steer which blocks get editors, and reading
    // every block's box there added to the keystroke's own frame.
    let later = 0;
    const remeasureLater = () => {
      if (later) return;
      later = window.setTimeout(() => {
        later = 0;
        remeasure();
      }, 0);
    };
    measure();
    check();
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(remeasureLater) : null;
    ro?.observe(body);
    const opts = { capture: true, passive: true } as const;
    window.addEventListener("scroll", schedule, opts);
    window.addEventListener("wheel", schedule, opts);
    window.addEventListener("resize", remeasure);
    return () => {
      if (frame) cancelAnimationFrame(frame);
      if (later) clearTimeout(later);
      ro?.disconnect();
      window.removeEventListener("scroll", schedule, opts);
      window.removeEventListener("wheel", schedule, opts);
      window.removeEventListener("resize", remeasure);
    };
  }, [layoutKey]);

  return { ...ranges, heights, width };
}
