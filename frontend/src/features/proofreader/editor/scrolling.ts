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

function scrollableAncestor(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const oy = getComputedStyle(p).overflowY;
    if ((oy === "auto" || oy === "scroll" || oy === "overlay") && p.scrollHeight > p.clientHeight + 2) return p;
  }
  return null;
}

export const easeInOutCubic = (p: number) => (p < 0.5 ? 4 * p * p * p : 1 - Math.pow(-2 * p + 2, 3) / 2);

export function smoothScrollIntoView(el: HTMLElement, opts: { topReservePx: number; durationMs: number; signal?: ScrollSignal }): Promise<void> {
  const box = scrollableAncestor(el);
  const get = () => (box ? box.scrollTop : window.scrollY);
  const set = (y: number) => (box ? (box.scrollTop = y) : window.scrollTo(0, y));
  const boxTop = box ? box.getBoundingClientRect().top : 0;
  const max = box ? box.scrollHeight - box.clientHeight : document.documentElement.scrollHeight - window.innerHeight;
  const start = get();
  const target = Math.min(Math.max(0, start + el.getBoundingClientRect().top - boxTop - (opts.topReservePx + 10)), Math.max(0, max));
  const distance = target - start;
  if (Math.abs(distance) < 3) return Promise.resolve();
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
