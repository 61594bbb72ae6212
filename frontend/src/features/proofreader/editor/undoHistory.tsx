// A block editor's undo history, bounded by what it holds: every step keeps the editor's whole
// node map as it was, so a block typed in for a long session (it stays mounted while focused)
// would otherwise keep thousands of them. The oldest steps go first; the newest always stays.
import { useEffect, useState } from "react";
import { useLexicalComposerContext } from "@lexical/react/LexicalComposerContext";
import { createEmptyHistoryState, HistoryPlugin, type HistoryState } from "@lexical/react/LexicalHistoryPlugin";

/** At most this many undo steps per block, and at most this many nodes kept over all of them
 *  (some megabytes): a block of a few hundred words keeps every step up to the count. */
export const UNDO_MAX_STEPS = 1000;
export const UNDO_MAX_NODES = 200_000;

type UndoEntry = HistoryState["undoStack"][number];

/** Drops the oldest entries of `stack` (in place) past the step count or the node budget. */
export function trimUndoStack(stack: UndoEntry[], maxSteps = UNDO_MAX_STEPS, maxNodes = UNDO_MAX_NODES): void {
  let drop = Math.max(0, stack.length - maxSteps);
  let nodes = 0;
  for (let i = stack.length - 1; i >= drop; i--) {
    nodes += stack[i]!.editorState._nodeMap.size;
    if (nodes > maxNodes && i < stack.length - 1) {
      drop = i + 1;
      break;
    }
  }
  if (drop > 0) stack.splice(0, drop);
}

/** The editor's undo and redo, with the history above. */
export function BoundedHistoryPlugin() {
  const [editor] = useLexicalComposerContext();
  const [history] = useState(createEmptyHistoryState);
  // After the history's own listener (a child's effect runs first): it sees each step pushed.
  useEffect(() => editor.registerUpdateListener(() => trimUndoStack(history.undoStack)), [editor, history]);
  return <HistoryPlugin externalHistoryState={history} />;
}
