// Wheel zoom and pan of a waveform view's time window: Ctrl/Cmd with the wheel zooms around the
// pointer, Shift with the wheel pans; other turns scroll the page, and so does every turn while
// the view has no window handler or its timeline is not known yet. The listener is a native,
// non-passive one (React's wheel listener cannot keep the page from scrolling), registered once
// and reading the latest window and handler.

import { useEffect, useRef, type RefObject } from "react";
import { panBy, zoomAround, type TimeWindow } from "./waveformMath";

export type WindowChangeHandler = (startSec: number, durationSec: number) => void;

export function useWheelZoom(boxRef: RefObject<HTMLElement | null>, win: TimeWindow, onWindowChange: WindowChangeHandler | undefined): void {
  const latest = useRef({ win, onWindowChange });
  latest.current = { win, onWindowChange };
  useEffect(() => {
    const el = boxRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      const { win: w, onWindowChange: change } = latest.current;
      if (!change || !(w.total > 0)) return;
      const mod = e.ctrlKey || e.metaKey;
      if (e.shiftKey && !mod) {
        e.preventDefault();
        const next = panBy(w, e.deltaY || e.deltaX);
        change(next.start, next.length);
      } else if (mod) {
        e.preventDefault();
        const rect = el.getBoundingClientRect();
        const next = zoomAround(w, rect.width > 0 ? (e.clientX - rect.left) / rect.width : 0, e.deltaY);
        change(next.start, next.length);
      }
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [boxRef]);
}
