// Which words a time range holds, for the context menu and its inspector. Stored times may be
// numeric text; a word without an end is a point at its start, one without a start counts from 0.
import type { TimeSelection } from "@/features/playback";

export interface LooseWord {
  start?: unknown;
  end?: unknown;
}

const num = (v: unknown): number | null => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) ? n : null;
};

export function wordsInRange<W extends LooseWord>(words: readonly W[], range: TimeSelection | null): W[] {
  if (!range || !(range.end > range.start)) return [];
  return words.filter((w) => overlapsRange(w, range));
}

/** Whether the word overlaps the (non-empty) range. */
export function overlapsRange(w: LooseWord, range: TimeSelection): boolean {
  const start = num(w.start) ?? 0;
  const end = num(w.end) ?? start;
  return end > range.start && start < range.end;
}

/** "m:ss" with floored seconds, for the menu's header. */
export function formatMenuTime(seconds: number): string {
  const t = Math.max(0, Math.floor(seconds));
  return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, "0")}`;
}

/** The menu's top-left corner: inside the window by 8 px, its left edge at most width − 268. */
export function menuPlacement(x: number, y: number, view = typeof window === "undefined" ? { width: 1200, height: 800 } : { width: window.innerWidth, height: window.innerHeight }) {
  return { left: Math.max(8, Math.min(x, view.width - 268)), top: Math.max(8, Math.min(y + 4, view.height - 8)) };
}
