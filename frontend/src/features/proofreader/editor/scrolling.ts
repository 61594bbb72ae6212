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

/** Builds what an eased scroll will show over `top`..`bottom` px of the window, before it starts. */
export type ScrollPreparation = (top: number, bottom: number) => Promise<void>;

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

let animating = 0;

/** Whether an eased scroll is running: work that can wait (editors, blocks beyond the screen)
 *  waits for its end rather than add to its frames. */
export function scrollAnimating(): boolean {
  return animating > 0;
}

/** Scrolls `box` (the window when null) by `dy` px. */
export function scrollByPx(box: HTMLElement | null, dy: number): void {
  if (box) box.scrollTop += dy;
  else window.scrollBy(0, dy);
}

/** An eased scroll bringing an element under the page's bars. The element's place is read again
 *  on every frame (blocks built on the way change the heights above it), and each frame moves by
 *  its share of what is left, so a shift made meanwhile to keep the screen in place is kept.
 *  `target` may be a lookup, for an element that is replaced on the way (a block placeholder
 *  built into the block). `prepare`, when given, is handed the stretch the scroll will show (px
 *  from the window's top, from the screen it starts on to the one it ends on) and the scroll
 *  starts once it resolves: what it shows is built before, spread over frames of its own, rather
 *  than a screen at a time in the scroll's frames. */
export function smoothScrollIntoView(
  target: HTMLElement | (() => HTMLElement | null),
  opts: { topReservePx: number; durationMs: number; signal?: ScrollSignal; prepare?: ScrollPreparation },
): Promise<void> {
  const find = typeof target === "function" ? target : () => (target.isConnected ? target : null);
  const first = find();
  if (!first) return Promise.resolve();
  const box = scrollableAncestor(first);
  const get = () => (box ? box.scrollTop : window.scrollY);
  const set = (y: number) => (box ? (box.scrollTop = y) : window.scrollTo(0, y));
  const max = () => (box ? box.scrollHeight - box.clientHeight : document.documentElement.scrollHeight - window.innerHeight);
  const boxTop = () => (box ? box.getBoundingClientRect().top : 0);
  const goal = (el: HTMLElement) => Math.min(Math.max(0, get() + el.getBoundingClientRect().top - boxTop() - (opts.topReservePx + 10)), Math.max(0, max()));
  const view = box ? box.clientHeight : window.innerHeight;
  const plan = (el: HTMLElement) => {
    const from = get();
    const to = goal(el);
    return { from, to, start: animationStart(from, to, Math.max(400, view || 800)) };
  };
  const planned = plan(first);
  if (Math.abs(planned.to - planned.from) < 3) return Promise.resolve();
  animating++;
  const run = ({ from, to, start }: typeof planned) =>
    new Promise<void>((resolve) => {
      const end = () => {
        animating--;
        resolve();
      };
      if (Math.abs(to - from) < 3) return end();
      if (start !== from) set(start);
      const t0 = performance.now();
      let covered = 0;
      const frame = () => {
        const el = find();
        if (opts.signal?.cancelled || !el) return end();
        const p = Math.min(1, (performance.now() - t0) / opts.durationMs);
        const eased = easeInOutCubic(p);
        const left = goal(el) - get();
        set(get() + (p >= 1 ? left : (left * (eased - covered)) / (1 - covered)));
        covered = eased;
        if (p < 1) requestAnimationFrame(frame);
        else end();
      };
      requestAnimationFrame(frame);
    });
  if (!opts.prepare) return run(planned);
  const top = boxTop() + Math.min(planned.start, planned.to) - planned.from;
  const bottom = boxTop() + Math.max(planned.start, planned.to) - planned.from + view;
  return opts.prepare(top, bottom).then(
    () => {
      const el = find();
      if (!opts.signal?.cancelled && el) return run(plan(el)); // heights built meanwhile moved it
      animating--;
    },
    (e: unknown) => {
      animating--;
      throw e;
    },
  );
}
