// Choosing the dominant channel from per-channel levels.

/** Added to the largest level before dividing, so silence never divides by 0. */
export const RMS_NORM_EPS = 1e-6;

export function normalizeRelativeRms(levels: readonly number[]): number[] {
  if (levels.length === 0) return [];
  let max = Number.NEGATIVE_INFINITY;
  for (const v of levels) if (v > max) max = v;
  const m = max < 0 ? 0 : max;
  return levels.map((v) => v / (m + RMS_NORM_EPS));
}

/** Index of the largest value (the first of equal ones) and its lead over the runner-up. */
export function argmaxWithGap(values: readonly number[]): { winner: number; margin: number } | null {
  if (values.length === 0) return null;
  let best = Number.NEGATIVE_INFINITY;
  let second = Number.NEGATIVE_INFINITY;
  let winner = -1;
  values.forEach((v, i) => {
    if (v > best) {
      second = best;
      best = v;
      winner = i;
    } else if (v > second) {
      second = v;
    }
  });
  if (!Number.isFinite(best)) return null;
  return { winner, margin: best - (Number.isFinite(second) ? second : 0) };
}
