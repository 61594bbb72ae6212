import { describe, expect, it } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import { timeOffsetInBlock } from "./playheadPosition";

const w = (word: string, start: number, end: number) => ({ word, start, end }) as WordJson;
const WORDS = [w("one", 0, 1), w("two", 1, 2), w("four", 3, 4)];

const box = <E extends Element>(el: E, top: number, height: number): E =>
  Object.assign(el, { getBoundingClientRect: () => ({ top, height, left: 0, width: 100, bottom: top + height, right: 100, x: 0, y: top }) as DOMRect });

/** A block 100 px tall at 500 px, its text from 520 px (60 px); the words, when shown one
 *  element each, on lines at 520, 540 and 560 px (20 px high). */
function block(perWord: boolean, activeWord: number | null): HTMLElement {
  const root = box(document.createElement("div"), 500, 100);
  const text = box(document.createElement("div"), 520, 60);
  text.className = "lex-segment-ce";
  const p = document.createElement("p");
  if (perWord)
    WORDS.forEach((word, k) => {
      const span = box(document.createElement("span"), 520 + 20 * k, 20);
      span.textContent = word.word;
      if (k === activeWord) span.setAttribute("data-proofreader-active-word", "1");
      p.appendChild(span);
    });
  else p.textContent = WORDS.map((x) => x.word).join(" ");
  text.appendChild(p);
  root.appendChild(text);
  return root;
}

describe("a time's height in its block", () => {
  it.each([
    ["the middle of the word under it", true, null, 3.5, 70],
    ["its own word while the playhead marks another", true, 0, 3.5, 70],
    ["between words, at the gap over the text", true, null, 2.5, 20 + 60 * (2 / 3)],
    ["text without word elements, interpolated", false, null, 1.5, 20 + 60 * (1.5 / 3)],
  ] as const)("%s", (_case, perWord, activeWord, t, y) => {
    expect(timeOffsetInBlock(block(perWord, activeWord), WORDS, t, 0, 4)).toBeCloseTo(y, 6);
  });
});
