// The styles of a segment editor's words: the playhead, the seek flash, the jump origin, the
// listen trail's heard words and the playback selection.
import type { WordJson } from "@qeb/pipeline";
import type { TimeSelection } from "@/features/playback";

export const WORD_STYLES = {
  flash: "background-color:rgba(252,211,77,0.4);color:rgb(254,252,232);box-shadow:0 0 20px rgba(56,189,248,0.42)",
  playhead: "background-color:rgba(251,191,36,0.32);color:rgb(255,251,235);font-weight:600",
  jumpOrigin: "background-color:rgba(167,139,250,0.18);color:rgb(221,214,254);border-bottom:1px dashed rgba(167,139,250,0.9)",
  heard: "color:rgb(52,211,153)",
  selected: "background-color:rgba(14,165,233,0.2);color:rgb(224,242,254)",
  plain: "color:rgb(229,231,235)",
} as const;

export interface WordStyleState {
  currentTime: number;
  seekFlashOn: boolean;
  hasTextSelection: boolean;
  jumpOriginTime: number | null;
  listenTrailEnabled: boolean;
  selection: TimeSelection | null;
  /** A word heard whose mark still waits for the list (shown heard as well). */
  heardPending?: (w: WordJson) => boolean;
}

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function isUnderPlayhead(w: WordJson, t: number): boolean {
  return isNum(t) && w.start <= t && t < w.end;
}

/** The inline style of one word; the first matching state wins. */
export function wordStyleFor(w: WordJson, s: WordStyleState): string {
  const under = isUnderPlayhead(w, s.currentTime);
  if (under && s.seekFlashOn) return WORD_STYLES.flash;
  if (under && !s.hasTextSelection) return WORD_STYLES.playhead;
  if (!under && isNum(s.jumpOriginTime) && w.start <= s.jumpOriginTime && s.jumpOriginTime < w.end) return WORD_STYLES.jumpOrigin;
  if (s.listenTrailEnabled && (w.confirmed === true || s.heardPending?.(w) === true)) return WORD_STYLES.heard;
  const sel = s.selection;
  if (sel && sel.end > sel.start) {
    const a = Math.max(0, sel.start);
    const b = Math.max(0, sel.end);
    if (w.end > a && w.start < b) return WORD_STYLES.selected;
  }
  return WORD_STYLES.plain;
}
