// Room to type: the focused block's editor holds one empty line below its text. A keystroke
// that wraps the text onto a new line (or Backspace that unwraps one) then leaves the block's
// height as it was, so nothing below it moves: moving every block below meant repainting the
// screen under the caret on that keystroke, twice the cost of any other where the page paints
// on the CPU.
// The spare line hangs below the block over the top of the next one (a negative bottom margin
// as tall as the line), so giving it on a focus and taking it away on a blur move nothing
// either: a click into another block repainted the whole view twice (everything below the two
// blocks moved, then the page scrolled back by as much), in the frames the reviewer's first
// key waits for. Text that wrapped into the spare line would show over the next block, so the
// room is fitted to the text again once the keystroke's frame is drawn; a line that went away is
// given back in a pause of the typing, as before.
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
  const line = Math.ceil(lineHeightOf(ce));
  const minHeight = `${Math.ceil(textHeightOf(ce)) + line}px`;
  const marginBottom = `${-line}px`;
  if (ce.style.minHeight !== minHeight) ce.style.minHeight = minHeight;
  if (ce.style.marginBottom !== marginBottom) ce.style.marginBottom = marginBottom;
}

/** After a change of the text: when it wrapped into the spare line (which lies over the next
 *  block), the room is fitted again once the keystroke's own frame has been drawn. */
export function keepTypingRoom(ce: HTMLElement | null): void {
  if (!ce?.style.minHeight) return;
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (!ce.isConnected || !ce.style.minHeight) return;
      const room = parseFloat(ce.style.minHeight) - textHeightOf(ce);
      if (room < lineHeightOf(ce) - 1) fitTypingRoom(ce);
    }, 0),
  );
}

/** Takes the spare line away (the editor lost the focus). That moves nothing unless the text
 *  lost a line since the room was fitted; when it did and the focus went to something below,
 *  the page scrolls by what that moved: a second click of a double click, or the drag of a
 *  selection, lands where the reviewer aimed, not a line lower. */
export function closeTypingRoom(ce: HTMLElement | null): void {
  if (!ce?.style.minHeight) return;
  const active = document.activeElement;
  const below = active instanceof HTMLElement && !ce.contains(active) && (ce.compareDocumentPosition(active) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0 ? active : null;
  const before = below?.getBoundingClientRect().top ?? 0;
  ce.style.minHeight = "";
  ce.style.marginBottom = "";
  if (!below) return;
  const moved = below.getBoundingClientRect().top - before;
  if (Math.abs(moved) < 0.5) return;
  scrollByPx(scrollableAncestor(below), moved);
}
