export const SPLASH_DURATION_MS = 1200;
export const SPLASH_EXPONENT = 0.6;

/** Progress of the fade after `elapsedMs`: t^0.6 with t the clamped share of the duration. */
export function splashProgress(elapsedMs: number): number {
  const t = Math.min(Math.max(elapsedMs / SPLASH_DURATION_MS, 0), 1);
  return t ** SPLASH_EXPONENT;
}

/** Ease in and out. */
export function splashEase(p: number): number {
  return p < 0.5 ? 2 * p * p : -1 + (4 - 2 * p) * p;
}

/** Grey levels (0–255) of the background and the text at progress p. */
export function splashGreys(p: number): { background: number; text: number } {
  const e = splashEase(p);
  return {
    background: Math.round(Math.round(255 - 208 * e) * (1 - 0.1 * e)),
    text: Math.round(250 * e),
  };
}
