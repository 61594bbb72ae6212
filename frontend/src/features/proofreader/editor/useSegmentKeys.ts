// A segment editor's keys: Enter splits the block, Backspace and Delete never cross its edges,
// the arrows move to the neighbouring block at its edges, a double Space toggles playback.
import { useEffect } from "react";
import { COMMAND_PRIORITY_HIGH, KEY_DOWN_COMMAND } from "lexical";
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

export function useSegmentKeys(s: SegmentSession): void {
  const { editor } = s;
  useEffect(
    () =>
      editor.registerCommand(
        KEY_DOWN_COMMAND,
        (e: KeyboardEvent) => {
          if (!s.focused) return false;
          const nav = s.nav;
          const p = s.props;
          const { text, offset, collapsed } = editor.getEditorState().read(() => ({ text: $blockText(), offset: $caretOffset(), collapsed: $isCollapsed() }));
          if (e.key === " " && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && !e.repeat && p.doubleSpacePlayPause) return doubleSpace(s, e);
          if (p.doubleSpacePlayPause) s.lastSpace = -Infinity;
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
      ),
    [editor],
  );
}
