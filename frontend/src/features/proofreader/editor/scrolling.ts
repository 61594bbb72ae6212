// Scrolling the transcript: the space kept free under the page's bars, and an eased scroll that
// can be cancelled.

export function topScrollReserve(): number {
  if (typeof document === "undefined") return 120;
  const style = getComputedStyle(document.documentElement);
  const nav = parseFloat(style.getPropertyValue("--app-navbar-height"));
  const sticky = parseFloat(style.getPropertyValue("--proofreader-sticky-height"));
  const r = (Number.isFinite(nav) ? nav : 64) + (Number.isFinite(sticky) ? sticky : 0) + 12;
  const base = Math.max(48, Math.round(r));
  const h = typeof window !== "undefined" ? window.innerHeight : NaN;
  return Number.isFinite(h) && h > 0 ? Math.min(base, Math.round(0.58 * h)) : base;
}

export interface ScrollSignal {
  cancelled: boolean;
}

export function scrollableAncestor(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const oy = getComputedStyle(p).overflowY;
    if ((oy === "auto" || oy === "scroll" || oy === "overlay") && p.scrollHeight > p.clientHeight + 2) return p;
  }
  return null;
}

export const easeInOutCubic = (p: number) => (p < 0.5 ? 4 * p * p * p : 1 - Math.pow(-2 * p + 2, 3) / 2);

/** The start of an eased scroll from `start` to `target`: a far target is approached from at
 *  most `maxAnimatedPx` away. Every frame of the animation shows a new stretch of the
 *  transcript, each rendered for a single frame; across thousands of blocks that cost 50–200 ms
 *  a frame, so the far part is skipped in one step. */
export function animationStart(start: number, target: number, maxAnimatedPx: number): number {
  const distance = target - start;
  return Math.abs(distance) <= maxAnimatedPx ? start : target - Math.sign(distance) * maxAnimatedPx;
}

export function smoothScrollIntoView(el: HTMLElement, opts: { topReservePx: number; durationMs: number; signal?: ScrollSignal }): Promise<void> {
  const box = scrollableAncestor(el);
  const get = () => (box ? box.scrollTop : window.scrollY);
  const set = (y: number) => (box ? (box.scrollTop = y) : window.scrollTo(0, y));
  const boxTop = box ? box.getBoundingClientRect().top : 0;
  const max = box ? box.scrollHeight - box.clientHeight : document.documentElement.scrollHeight - window.innerHeight;
  const from = get();
  const target = Math.min(Math.max(0, from + el.getBoundingClientRect().top - boxTop - (opts.topReservePx + 10)), Math.max(0, max));
  if (Math.abs(target - from) < 3) return Promise.resolve();
  const view = box ? box.clientHeight : window.innerHeight;
  const start = animationStart(from, target, Math.max(400, view || 800));
  if (start !== from) set(start);
  const distance = target - start;
  return new Promise((resolve) => {
    const t0 = performance.now();
    const frame = () => {
      if (opts.signal?.cancelled) return resolve();
      const p = Math.min(1, (performance.now() - t0) / opts.durationMs);
      set(start + distance * easeInOutCubic(p));
      if (p < 1) requestAnimationFrame(frame);
      else resolve();
    };
    requestAnimationFrame(frame);
  });
}
