// A segment editor's decorations: the active-word marker and the word styles, applied to the
// word elements directly when what decides them changed. Blocks away from the playhead get no
// new inputs and do no work; the block at the playhead restyles its words from the playhead's
// source when the words under it change, without rendering the block (and not in the frame
// of a key just pressed).
import { useContext, useEffect, useLayoutEffect } from "react";
import type { WordJson } from "@qeb/pipeline";
import { joinWordText } from "@/domain/words/wordRetiming";
import { INPUT_HOLD_MS, inputActivity } from "@/shared/keyboard/inputActivity";
import { underKey } from "./playheadPosition";
import { segmentElements } from "./segmentContent";
import { trailTimeOf, TYPING_HOLD_MS, type HeardMarks } from "./listenTrail";
import { displayWords, type SegmentSession } from "./segmentSession";
import { HeardMarksContext } from "./useListenTrail";
import { isUnderPlayhead, WORD_STYLES, wordStyleFor, type WordStyleState } from "./wordStyles";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The playhead the editor shows: its source's, else the prop's. */
const playheadTime = (s: SegmentSession) => (s.props.playhead ? s.props.playhead.get() : (s.props.currentTime ?? NaN));

export function useWordDecorations(s: SegmentSession): void {
  const heard = useContext(HeardMarksContext);
  s.heard = heard;
  // Every render: the words, the selection, the trail or the flash may have changed.
  useLayoutEffect(() => {
    const t = playheadTime(s);
    s.playKey = underKey(displayWords(s), t);
    decorate(s, t);
  });
  // The trail passing words of this block: they show heard before their marks reach the list.
  // Not while the reviewer types (the marks wait then too; the next step after shows them).
  useEffect(() => {
    if (!heard) return;
    return heard.watch((from, to) => {
      if (s.pendingText !== null || inputActivity.now() < inputActivity.lastInputAt() + TYPING_HOLD_MS) return;
      const words = s.display;
      for (let k = 0; k < words.length; k++) {
        const at = trailTimeOf(words[k]!);
        if (at > from && at <= to) return decorate(s, playheadTime(s));
      }
    });
  }, [heard]);
  // Between renders, the playhead's source: a restyle only when the words under it change.
  const source = s.props.playhead;
  useEffect(() => {
    if (!source) return;
    inputActivity.watch();
    // When the words under the playhead changed right after a key, the restyle and the marker's
    // measuring (which lays out the typed text there and then) wait for a quiet frame, never
    // long: in the key's frame they made its paint late. A tick or the timer tries again.
    let dueSince: number | null = null;
    let retry: ReturnType<typeof setTimeout> | null = null;
    const follow = () => {
      const t = source.get();
      // While typing, the words before the keys: a tick does not work out the typed text's words.
      const key = underKey(s.pendingText === null ? displayWords(s) : s.display, t);
      if (key === s.playKey) {
        dueSince = null;
        return;
      }
      dueSince ??= inputActivity.now();
      if (inputActivity.shouldYield(dueSince)) {
        retry ??= setTimeout(() => {
          retry = null;
          follow();
        }, INPUT_HOLD_MS);
        return;
      }
      dueSince = null;
      s.playKey = key;
      decorate(s, t);
      s.props.onPlayheadWords?.();
    };
    const unsubscribe = source.subscribe(follow);
    return () => {
      unsubscribe();
      if (retry) clearTimeout(retry);
    };
  }, [source]);
}

function decorate(s: SegmentSession, currentTime: number): void {
  const words = displayWords(s);
  if (words.length === 0) return;
  const p = s.props;
  const styleState: WordStyleState = {
    currentTime,
    seekFlashOn: !!p.seekFlashOn,
    hasTextSelection: s.focused && s.hasTextSelection,
    jumpOriginTime: p.jumpOriginTime ?? null,
    listenTrailEnabled: !!p.listenTrailEnabled,
    selection: p.selection,
    heardPending: heardPendingOf(s.heard),
  };
  const active = isNum(currentTime) ? words.findIndex((w) => isUnderPlayhead(w, currentTime)) : -1;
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
    words.map((w) => (w.confirmed || styleState.heardPending?.(w) ? 1 : 0)).join(""),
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
}

/** The trail's check, bound once per trail (decorate runs several times a second). */
const boundChecks = new WeakMap<HeardMarks, (w: WordJson) => boolean>();
function heardPendingOf(heard: HeardMarks | null): ((w: WordJson) => boolean) | undefined {
  if (!heard) return undefined;
  let check = boundChecks.get(heard);
  if (!check) {
    check = (w) => heard.isPending(w);
    boundChecks.set(heard, check);
  }
  return check;
}
