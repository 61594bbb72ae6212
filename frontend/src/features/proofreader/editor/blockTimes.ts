// Times and blocks: the block at a time, the block a scroll to a time goes to, and the waveform
// window of the blocks in view.

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function blockIndexAtTime(blocks: readonly { rowStart: number; rowEnd: number }[], t: number): number {
  let lo = 0;
  let hi = blocks.length;
  // Blocks are in time order: find the last block starting at or before t + 0.001.
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid]!.rowStart <= t + 0.001) lo = mid + 1;
    else hi = mid;
  }
  for (let i = Math.max(0, lo - 4); i < Math.min(blocks.length, lo + 1); i++) {
    const b = blocks[i]!;
    if (t >= b.rowStart - 0.001 && t <= b.rowEnd + 0.001) return i;
  }
  return lo > 0 ? lo - 1 : 0;
}

/** Scroll target of a time: the block holding it, else the one whose middle is nearest. */
export function scrollTargetBlock(blocks: readonly { rowStart: number; rowEnd: number }[], t: number): number {
  if (blocks.length === 0) return -1;
  const holder = blocks.findIndex((b) => t >= b.rowStart - 0.01 && t <= b.rowEnd + 0.01);
  if (holder >= 0) return holder;
  let best = 0;
  let bestDist = Infinity;
  blocks.forEach((b, i) => {
    const d = Math.abs((b.rowStart + b.rowEnd) / 2 - t);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  });
  return best;
}

/** The waveform window for the blocks in view, or null when it should not be sent. */
export function viewportWindow(
  rows: readonly { rowStart: number; rowEnd: number }[],
  last: { start: number; duration: number } | null,
): { start: number; duration: number } | null {
  if (rows.length === 0) return null;
  let lo = Infinity;
  let hi = -Infinity;
  for (const r of rows) {
    if (isNum(r.rowStart)) lo = Math.min(lo, r.rowStart);
    if (isNum(r.rowEnd)) hi = Math.max(hi, r.rowEnd);
  }
  if (!isNum(lo) || !isNum(hi)) return null;
  const win = { start: Math.max(0, lo), duration: Math.max(0.01, hi - lo) };
  if (last && Math.abs(last.start - win.start) < 0.3 && Math.abs(last.duration - win.duration) < 0.3) return null;
  return win;
}

/** The block each time range is shown beside: the first block it overlaps, else the one nearest
 *  its middle; -1 when there are no blocks. */
export function blockIndexOfRange(blocks: readonly { rowStart: number; rowEnd: number }[], range: { start: number; end: number }): number {
  const holder = blocks.findIndex((b) => b.rowEnd > range.start && b.rowStart < range.end);
  return holder >= 0 ? holder : scrollTargetBlock(blocks, (range.start + range.end) / 2);
}
