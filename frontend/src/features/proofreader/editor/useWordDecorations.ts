// A segment editor's decorations: the active-word marker and the word styles, applied to the
// word elements directly when what decides them changed. Blocks away from the playhead get no
// new inputs and do no work.
import { useLayoutEffect } from "react";
import { joinWordText } from "@/domain/words/wordRetiming";
import { segmentElements } from "./segmentContent";
import { displayWords, type SegmentSession } from "./segmentSession";
import { isUnderPlayhead, WORD_STYLES, wordStyleFor, type WordStyleState } from "./wordStyles";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function useWordDecorations(s: SegmentSession): void {
  useLayoutEffect(() => {
    const words = displayWords(s);
    if (words.length === 0) return;
    const p = s.props;
    const styleState: WordStyleState = {
      currentTime: p.currentTime,
      seekFlashOn: !!p.seekFlashOn,
      hasTextSelection: s.focused && s.hasTextSelection,
      jumpOriginTime: p.jumpOriginTime ?? null,
      listenTrailEnabled: !!p.listenTrailEnabled,
      selection: p.selection,
    };
    const active = isNum(p.currentTime) ? words.findIndex((w) => isUnderPlayhead(w, p.currentTime)) : -1;
    const elements = segmentElements(s.editor);
    const target = active >= 0 && elements.length === words.length ? elements[active]! : null;
    if (s.marked !== target) {
      s.marked?.removeAttribute("data-proofreader-active-word");
      target?.setAttribute("data-proofreader-active-word", "1");
      s.marked = target;
    }
    if (styleState.hasTextSelection) return;
    const sel = p.selection;
    const sig = [
      joinWordText(words).length,
      words.length,
      active,
      styleState.listenTrailEnabled,
      styleState.seekFlashOn,
      sel ? `${sel.start}:${sel.end}` : "",
      isNum(p.jumpOriginTime) ? p.jumpOriginTime.toFixed(3) : "null",
      words.map((w) => (w.confirmed ? 1 : 0)).join(""),
      elements.length,
    ].join("|");
    if (sig === s.signature || elements.length !== words.length) return;
    s.signature = sig;
    words.forEach((w, k) => {
      const css = wordStyleFor(w, styleState);
      const el = elements[k]!;
      // The plain style is the paragraph's own colour: no attribute, less for the page to paint.
      if (css === WORD_STYLES.plain) {
        if (el.hasAttribute("style")) el.removeAttribute("style");
      } else if (el.getAttribute("style") !== css) el.setAttribute("style", css);
    });
  });
}
