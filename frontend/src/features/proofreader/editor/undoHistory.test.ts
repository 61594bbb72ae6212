import { describe, expect, it } from "vitest";
import { trimUndoStack } from "./undoHistory";

type Entry = Parameters<typeof trimUndoStack>[0][number];

/** Undo entries holding editor states of these node counts, oldest first. */
const stackOf = (sizes: number[]) => sizes.map((n) => ({ editor: null, editorState: { _nodeMap: { size: n } } }) as unknown as Entry);
const sizesOf = (stack: Entry[]) => stack.map((e) => e.editorState._nodeMap.size);

describe("trimUndoStack", () => {
  it.each([
    ["within both limits: all kept", [1, 2, 3], 5, 100, [1, 2, 3]],
    ["past the step count: the oldest go", [1, 2, 3, 4, 5, 6], 4, 100, [3, 4, 5, 6]],
    ["past the node budget: the oldest go", [40, 30, 20, 10], 10, 50, [20, 10]],
    ["exactly at the budget: all kept", [30, 20, 10], 10, 60, [30, 20, 10]],
    ["the newest stays however large", [10, 500], 10, 60, [500]],
    ["both limits: the tighter one wins", [5, 5, 5, 5, 5], 4, 12, [5, 5]],
    ["empty", [], 10, 60, []],
  ])("%s", (_, sizes, maxSteps, maxNodes, kept) => {
    const stack = stackOf(sizes);
    trimUndoStack(stack, maxSteps, maxNodes);
    expect(sizesOf(stack)).toEqual(kept);
  });
});
