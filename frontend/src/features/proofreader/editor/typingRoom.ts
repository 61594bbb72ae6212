// Room to type: the focused block's editor holds one empty line below its text. A keystroke
// that wraps the text onto a new line (or Backspace that unwraps one) then leaves the block's
// height as it was, so nothing below it moves: moving every block below meant repainting the
// screen under the caret on that keystroke, twice the cost of any other where the page paints
// on the CPU. The room is fitted to the text again in a pause of the typing and taken away when
// the editor loses the focus; those moves are not in a keystroke's frame.
import { scrollableAncestor, scrollByPx } from "./scrolling";

/** The px of one line of the editor's text (its paragraph's line height). */
function lineHeightOf(ce: HTMLElement): number {
  const para = ce.firstElementChild instanceof HTMLElement ? ce.firstElementChild : ce;
  const px = parseFloat(getComputedStyle(para).lineHeight);
  return Number.isFinite(px) && px > 0 ? px : 22.75;
}

/** The px the editor's own text takes, with its padding, whatever room it holds now. */
function textHeightOf(ce: HTMLElement): number {
  const style = getComputedStyle(ce);
  const pad = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
  let h = 0;
  for (const child of Array.from(ce.children)) if (child instanceof HTMLElement) h += child.offsetHeight;
  return h + pad;
}

/** Gives the editor one spare line below its text, or fits the spare line to the text after
 *  the text grew or shrank. A write only when the room changes. */
export function fitTypingRoom(ce: HTMLElement | null): void {
  if (!ce) return;
  const want = `${Math.ceil(textHeightOf(ce) + lineHeightOf(ce))}px`;
  if (ce.style.minHeight !== want) ce.style.minHeight = want;
}

/** Takes the spare line away (the editor lost the focus). When the focus went to something
 *  below, the page scrolls by what that moved: a second click of a double click, or the drag
 *  of a selection, lands where the reviewer aimed, not a line lower. */
export function closeTypingRoom(ce: HTMLElement | null): void {
  if (!ce?.style.minHeight) return;
  const active = document.activeElement;
  const below = active instanceof HTMLElement && !ce.contains(active) && (ce.compareDocumentPosition(active) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0 ? active : null;
  const before = below?.getBoundingClientRect().top ?? 0;
  ce.style.minHeight = "";
  if (!below) return;
  const moved = below.getBoundingClientRect().top - before;
  if (Math.abs(moved) < 0.5) return;
  scrollByPx(scrollableAncestor(below), moved);
}
