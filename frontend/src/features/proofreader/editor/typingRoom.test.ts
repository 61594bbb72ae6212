// @vitest-environment jsdom
// The spare typing line: a focus or a blur moves nothing below the block, text that wrapped into
// the spare line gets its room back after the keystroke's frame, and a line lost before the blur
// still keeps a click below where it was aimed.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeTypingRoom, fitTypingRoom, keepTypingRoom } from "./typingRoom";

const LINE = 23; // 22.75 px, rounded up
const PAD = 4;

/** An editor whose paragraph is `lines` lines tall (jsdom lays nothing out). */
function editor(lines: number) {
  const ce = document.createElement("div");
  ce.style.paddingTop = `${PAD / 2}px`;
  ce.style.paddingBottom = `${PAD / 2}px`;
  const para = document.createElement("p");
  para.style.lineHeight = "22.75px";
  let h = lines * 22.75;
  Object.defineProperty(para, "offsetHeight", { get: () => h });
  ce.appendChild(para);
  document.body.appendChild(ce);
  return { ce, setLines: (n: number) => (h = n * 22.75) };
}

/** The px the block takes in the flow: its box (at least its min-height) plus its bottom margin. */
const outerHeight = (ce: HTMLElement, textPx: number) => Math.max(parseFloat(ce.style.minHeight) || 0, textPx) + (parseFloat(ce.style.marginBottom) || 0);

const flush = async () => {
  await new Promise((r) => requestAnimationFrame(() => r(null)));
  await new Promise((r) => setTimeout(r, 0));
};

beforeEach(() => (document.body.innerHTML = ""));
afterEach(() => vi.restoreAllMocks());

describe("typing room", () => {
  it.each([1, 3])("holds a spare line below %i line(s) of text without moving what follows", (lines) => {
    const { ce } = editor(lines);
    const text = Math.ceil(lines * 22.75 + PAD);
    fitTypingRoom(ce);
    expect(ce.style.minHeight).toBe(`${text + LINE}px`);
    expect(outerHeight(ce, text)).toBe(text);
    // A keystroke that wraps into the spare line: the block's place in the flow stays.
    expect(outerHeight(ce, text + LINE)).toBe(text);
    closeTypingRoom(ce);
    expect(ce.style.minHeight).toBe("");
    expect(ce.style.marginBottom).toBe("");
  });

  it.each([
    { name: "a wrap onto a new line", after: 3, refitted: true },
    { name: "a keystroke on the same line", after: 2, refitted: false },
    { name: "a line taken away", after: 1, refitted: false },
  ])("after $name the room is fitted again only when the text reached into it", async ({ after, refitted }) => {
    const { ce, setLines } = editor(2);
    fitTypingRoom(ce);
    const before = ce.style.minHeight;
    setLines(after);
    keepTypingRoom(ce);
    expect(ce.style.minHeight).toBe(before); // not in the keystroke's own frame
    await flush();
    expect(ce.style.minHeight).toBe(refitted ? `${Math.ceil(after * 22.75 + PAD) + LINE}px` : before);
  });

  it("does nothing after the frame once the editor lost the focus", async () => {
    const { ce, setLines } = editor(1);
    fitTypingRoom(ce);
    setLines(2);
    keepTypingRoom(ce);
    closeTypingRoom(ce);
    await flush();
    expect(ce.style.minHeight).toBe("");
  });

  it.each([
    { name: "the text kept its lines", lost: 0, scrolled: null },
    { name: "the text lost a line before the room was fitted again", lost: 1, scrolled: -LINE },
  ])("a click below after the blur lands where aimed when $name", ({ lost, scrolled }) => {
    const { ce, setLines } = editor(2);
    fitTypingRoom(ce);
    const below = document.createElement("input");
    document.body.appendChild(below);
    below.focus();
    setLines(2 - lost);
    // The element below moves up by what the block lost once the room is gone.
    let top = 300;
    vi.spyOn(below, "getBoundingClientRect").mockImplementation(() => ({ top }) as DOMRect);
    const style = ce.style;
    const minHeight = Object.getOwnPropertyDescriptor(CSSStyleDeclaration.prototype, "minHeight");
    vi.spyOn(style, "minHeight", "set").mockImplementation(function (this: CSSStyleDeclaration, v: string) {
      minHeight?.set?.call(style, v);
      if (v === "") top = 300 - lost * LINE;
    });
    const scrollBy = vi.fn();
    vi.stubGlobal("scrollBy", scrollBy);
    closeTypingRoom(ce);
    if (scrolled === null) expect(scrollBy).not.toHaveBeenCalled();
    else expect(scrollBy).toHaveBeenCalledWith(0, scrolled);
    vi.unstubAllGlobals();
  });
});
