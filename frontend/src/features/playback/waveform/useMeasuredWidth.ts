import { useEffect, useState, type RefObject } from "react";

/** The element's width in CSS pixels: at mount, on every resize and again after the given delays
 *  (a view mounted inside a hidden section measures 0 at first and would otherwise stay blank). */
export function useMeasuredWidth(ref: RefObject<HTMLElement | null>, laterMs: readonly number[], initial = 0): number {
  const [width, setWidth] = useState(initial);
  const delays = laterMs.join(",");
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWidth(el.getBoundingClientRect().width);
    measure();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    const timers = delays ? delays.split(",").map((ms) => setTimeout(measure, Number(ms))) : [];
    return () => {
      ro?.disconnect();
      timers.forEach(clearTimeout);
    };
  }, [ref, delays]);
  return width;
}
