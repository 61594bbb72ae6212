import { useLayoutEffect, type RefObject } from "react";

/** Keeps the CSS custom property `name` on the document root equal to a length of the element
 *  (its height, or what `measure` takes from its box) while it is mounted, so that views elsewhere
 *  can place themselves around it. Removed when the element goes. */
export function usePublishedLength(
  ref: RefObject<HTMLElement | null>,
  name: string,
  measure: (box: DOMRect) => number = (box) => box.height,
) {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const root = document.documentElement;
    let last = "";
    const publish = () => {
      const next = `${measure(el.getBoundingClientRect())}px`;
      if (next === last) return;
      last = next;
      root.style.setProperty(name, next);
    };
    publish();
    let stop: () => void;
    if (typeof ResizeObserver === "function") {
      const observer = new ResizeObserver(publish);
      observer.observe(el);
      stop = () => observer.disconnect();
    } else {
      window.addEventListener("resize", publish);
      stop = () => window.removeEventListener("resize", publish);
    }
    return () => {
      stop();
      root.style.removeProperty(name);
    };
    // `measure` is read when the element changes size; a new function each render is fine.
  }, [ref, name]); // eslint-disable-line react-hooks/exhaustive-deps
}

/** The right edge of the Matter tab at the window's left edge (on the proofreader page), so the
 *  controls beside it start clear of it. */
export const MATTER_TAB_RIGHT_VAR = "--matter-tab-right";
