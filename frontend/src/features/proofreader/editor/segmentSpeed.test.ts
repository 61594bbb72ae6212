// The shortcuts that keep typing and jumping cheap must give what the general ways give.
import { describe, expect, it } from "vitest";
import { $createRangeSelection, $getRoot, $getSelection, $isElementNode, $isRangeSelection, $setSelection, createEditor, type TextNode } from "lexical";
import type { WordJson } from "@qeb/pipeline";
import { stepRangeTowards, type BlockRange } from "./followingRange";
import { animationStart } from "./scrolling";
import { $blockText, $caretOffset, $setWordSegments } from "./segmentContent";
import { $backspaceInSegment } from "./useSegmentKeys";

const words = (...list: string[]): WordJson[] => list.map((word, i) => ({ word, start: i, end: i + 1 }));

describe("Backspace inside a word segment", () => {
  /** The block's words, a caret (or a selection to `focus`) in segment `seg` at `offset`; the
   *  result, the text and the caret's offset in the block text after the key. */
  function backspace(list: WordJson[], seg: number, offset: number, focus?: number) {
    const editor = createEditor({
      onError: (e) => {
        throw e;
      },
    });
    editor.update(() => $setWordSegments(list), { discrete: true });
    let handled = false;
    editor.update(
      () => {
        const paragraph = $getRoot().getFirstChild();
        if (!$isElementNode(paragraph)) throw new Error("no paragraph");
        const text = paragraph.getChildren()[seg] as TextNode;
        const sel = $createRangeSelection();
        sel.anchor.set(text.getKey(), offset, "text");
        sel.focus.set(text.getKey(), focus ?? offset, "text");
        $setSelection(sel);
        handled = $backspaceInSegment();
      },
      { discrete: true },
    );
    return editor.getEditorState().read(() => {
      const sel = $getSelection();
      return { handled, text: $blockText(), caret: $isRangeSelection(sel) ? $caretOffset() : null };
    });
  }

  it.each<[string, WordJson[], number, number, number | undefined, { handled: boolean; text: string; caret?: number }]>([
    ["removes the letter before the caret and keeps the caret there", words("witness", "said"), 0, 4, undefined, { handled: true, text: "witess said", caret: 3 }],
    ["removes the space that ends a segment", words("no", "sir"), 0, 3, undefined, { handled: true, text: "nosir", caret: 2 }],
    ["leaves a segment's start to the general way (it crosses into the word before)", words("no", "sir"), 1, 0, undefined, { handled: false, text: "no sir" }],
    ["leaves a segment it would empty to the general way", words("yes", "I"), 1, 1, undefined, { handled: false, text: "yes I" }],
    ["leaves a selection to the general way", words("witness"), 0, 2, 5, { handled: false, text: "witness" }],
    ["leaves a mark that belongs to the letter before to the general way", words("cafe\u0301s"), 0, 5, undefined, { handled: false, text: "cafe\u0301s" }],
    ["leaves a letter followed by its mark to the general way", words("cafe\u0301s"), 0, 4, undefined, { handled: false, text: "cafe\u0301s" }],
    ["leaves half of a surrogate pair to the general way", words("a\u{1F600}b"), 0, 3, undefined, { handled: false, text: "a\u{1F600}b" }],
  ])("%s", (_name, list, seg, offset, focus, expected) => {
    const out = backspace(list, seg, offset, focus);
    expect({ handled: out.handled, text: out.text }).toEqual({ handled: expected.handled, text: expected.text });
    if (expected.caret !== undefined) expect(out.caret).toBe(expected.caret);
  });
});

describe("ranges of blocks that follow the screen a few blocks per frame", () => {
  /** The ranges frame after frame until the target is reached. */
  function frames(from: BlockRange, target: BlockRange, perFrame: number): BlockRange[] {
    const out: BlockRange[] = [];
    for (let r = from, n = 0; n < 50; n++) {
      r = stepRangeTowards(r, target, perFrame);
      out.push(r);
      if (r.first === target.first && r.last === target.last) return out;
    }
    throw new Error("never reached the target");
  }

  it.each<[string, BlockRange, BlockRange, number, BlockRange[]]>([
    ["a far target grows from its middle", { first: 0, last: 9 }, { first: 100, last: 105 }, 2, [{ first: 101, last: 102 }, { first: 100, last: 103 }, { first: 100, last: 105 }]],
    ["what stays is kept and the rest added around it", { first: 0, last: 9 }, { first: 5, last: 12 }, 4, [{ first: 5, last: 12 }]],
    ["what left the target goes at once", { first: 0, last: 9 }, { first: 2, last: 4 }, 1, [{ first: 2, last: 4 }]],
    ["growth at one end only spends the whole step there", { first: 5, last: 6 }, { first: 5, last: 12 }, 3, [{ first: 5, last: 9 }, { first: 5, last: 12 }]],
    ["from nothing", { first: 0, last: -1 }, { first: 3, last: 4 }, 4, [{ first: 3, last: 4 }]],
    ["to nothing", { first: 3, last: 8 }, { first: 0, last: -1 }, 4, [{ first: 0, last: -1 }]],
  ])("%s", (_name, from, target, perFrame, expected) => {
    expect(frames(from, target, perFrame)).toEqual(expected);
  });
});

describe("the start of an eased scroll", () => {
  it.each<[string, number, number, number]>([
    ["a near target is scrolled to all the way", 1000, 1500, 1000],
    ["a far target below is approached from one step above it", 0, 90_000, 89_200],
    ["a far target above is approached from one step below it", 90_000, 100, 900],
    ["exactly one step away is animated whole", 0, 800, 0],
  ])("%s", (_name, start, target, expected) => {
    expect(animationStart(start, target, 800)).toBe(expected);
  });
});
