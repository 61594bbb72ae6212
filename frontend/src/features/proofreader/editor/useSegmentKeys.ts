// A segment editor's keys: Enter splits the block, Backspace and Delete never cross its edges,
// the arrows move to the neighbouring block at its edges, a double Space toggles playback.
import { useEffect } from "react";
import { $getSelection, $isRangeSelection, $isTextNode, COMMAND_PRIORITY_HIGH, KEY_BACKSPACE_COMMAND, KEY_DOWN_COMMAND } from "lexical";
import { $blockText, $caretOffset, $isCollapsed } from "./segmentContent";
import { cancelCommit, type SegmentSession } from "./segmentSession";

export const DOUBLE_SPACE_MS = 380;

/** Handles a Space press; true when it was the second of a double Space (playback toggled). */
function doubleSpace(s: SegmentSession, e: KeyboardEvent): boolean {
  const p = s.props;
  const now = performance.now();
  if (now - s.lastSpace < DOUBLE_SPACE_MS) {
    e.preventDefault();
    s.lastSpace = -Infinity;
    p.setSelection?.(null, "double-space-segment");
    if (p.isPlaying) p.pause("double-space-segment");
    else p.play("double-space-segment");
    return true;
  }
  s.lastSpace = now;
  return false;
}

/** Whether a character unit may be removed alone: no half of a surrogate pair, no mark or
 *  joiner that belongs to a neighbour. */
const joins = (c: string | undefined) => c !== undefined && /[\uD800-\uDFFF\u200C\u200D\uFE00-\uFE0F]|\p{M}/u.test(c);

/** Backspace inside a word segment: the character before the caret removed at once. The
 *  general deletion measures the caret's move in the page's layout first, which made every
 *  Backspace cost several times a typed letter. Anything else (a selection, a segment's start,
 *  a segment left empty, joined characters) takes the general way. */
export function $backspaceInSegment(): boolean {
  const sel = $getSelection();
  if (!$isRangeSelection(sel) || !sel.isCollapsed() || sel.anchor.type !== "text") return false;
  const node = sel.anchor.getNode();
  const offset = sel.anchor.offset;
  if (!$isTextNode(node) || !node.isSimpleText() || offset < 1) return false;
  const text = node.getTextContent();
  if (text.length < 2 || joins(text[offset - 1]) || joins(text[offset])) return false;
  node.spliceText(offset - 1, 1, "", true);
  return true;
}

/** The keys whose handling below depends on the caret's place in the block. */
const BLOCK_KEYS = new Set(["Enter", "Backspace", "Delete", "ArrowUp", "ArrowDown"]);

export function useSegmentKeys(s: SegmentSession): void {
  const { editor } = s;
  useEffect(() => {
    const offBackspace = editor.registerCommand(
      KEY_BACKSPACE_COMMAND,
      (e: KeyboardEvent) => {
        if (!s.focused || !$backspaceInSegment()) return false;
        e.preventDefault();
        return true;
      },
      COMMAND_PRIORITY_HIGH,
    );
    const offKeys = editor.registerCommand(
      KEY_DOWN_COMMAND,
      (e: KeyboardEvent) => {
        if (!s.focused) return false;
        const nav = s.nav;
        const p = s.props;
        if (e.key === " " && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && !e.repeat && p.doubleSpacePlayPause) return doubleSpace(s, e);
        if (p.doubleSpacePlayPause) s.lastSpace = -Infinity;
        // A key that types is left to the editor: the block's text is read only for the keys below.
        if (!BLOCK_KEYS.has(e.key)) return false;
        const { text, offset, collapsed } = editor.getEditorState().read(() => ({ text: $blockText(), offset: $caretOffset(), collapsed: $isCollapsed() }));
        if (e.key === "Enter" && !e.shiftKey) {
          e.preventDefault();
          if (p.onEnterSplit) {
            // The split consumes the current text itself: no commit after it.
            cancelCommit(s);
            s.dirty = false;
            p.onEnterSplit({ caretCharOffset: offset, bodyText: text });
          }
          return true;
        }
        const atStart = collapsed && offset === 0;
        const atEnd = collapsed && offset >= text.length;
        if ((e.key === "Backspace" && atStart) || (e.key === "Delete" && atEnd && nav)) {
          e.preventDefault();
          return true;
        }
        const dir = e.key === "ArrowUp" && atStart ? "prev" : e.key === "ArrowDown" && atEnd ? "next" : null;
        if (nav && dir && nav.navigateToAdjacentBlock(p.blockIndex, dir)) {
          e.preventDefault();
          return true;
        }
        return false;
      },
      COMMAND_PRIORITY_HIGH,
    );
    return () => {
      offBackspace();
      offKeys();
    };
  }, [editor]);
}
