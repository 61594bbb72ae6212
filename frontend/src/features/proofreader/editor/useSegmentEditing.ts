// A segment editor's text and focus: the content follows the block's words while unfocused,
// typing gives provisional words at once and commits 400 ms after the last change (or on
// leaving the block), and a click reports the word under the caret.
import { useEffect, useLayoutEffect, type RefObject } from "react";
import { $getSelection } from "lexical";
import { tokenizeText } from "@/domain/words/wordRetiming";
import { $blockText, $caretOffset, $isCollapsed, CONTENT_TAG, sameWords, wordIndexAtOffset } from "./segmentContent";
import { cancelCommit, COMMIT_DELAY_MS, commitText, displayWords, rebuildContent, setDisplayWords, type SegmentSession } from "./segmentSession";
import { closeTypingRoom, fitTypingRoom, keepTypingRoom } from "./typingRoom";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function useSegmentText(s: SegmentSession): void {
  const { editor } = s;
  const words = s.props.words;
  // Content follows the block's words while the editor has no focus; before the decorations'
  // layout effect, which restyles from the words shown (after a passive effect, a heard mark
  // showed only with the block's next render).
  useLayoutEffect(() => {
    if (s.focused) return;
    if (!sameWords(s.shownWords, words)) rebuildContent(s, words);
    s.shownWords = words;
    setDisplayWords(s, words);
  }, [words]);

  // Typing: provisional words when asked for, the commit 400 ms after the last change.
  useEffect(
    () =>
      editor.registerUpdateListener(({ editorState, tags }) => {
        if (tags.has(CONTENT_TAG) || !s.focused) return;
        const text = editorState.read($blockText);
        editorState.read(() => {
          s.hasTextSelection = !$isCollapsed() && $getSelection() !== null;
        });
        if (text !== s.lastText) {
          s.lastText = text;
          s.dirty = true;
          s.pendingText = text;
          const report = s.props.onProvisionalWords;
          if (report) report(displayWords(s));
          keepTypingRoom(editor.getRootElement());
        }
        if (s.timer) clearTimeout(s.timer);
        s.timer = setTimeout(() => {
          s.timer = null;
          const current = editor.getEditorState().read($blockText);
          const shown = displayWords(s);
          if (tokenizeText(current).length !== shown.length || shown.length === 0) rebuildContent(s, shown);
          commitText(s, current);
          // The pause in the typing: the spare line follows the text now, not under a key.
          if (s.focused) fitTypingRoom(editor.getRootElement());
        }, COMMIT_DELAY_MS);
      }),
    [editor],
  );

  // A change typed shortly before the block goes away is still committed.
  useEffect(
    () => () => {
      if (s.timer) clearTimeout(s.timer);
      if (s.dirty && s.lastText !== null) commitText(s, s.lastText);
    },
    [],
  );
}

/** Focus, blur and clicks on the editor's root element. */
export function useSegmentFocus(s: SegmentSession, rootRef: RefObject<HTMLDivElement | null>): void {
  const { editor } = s;
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const onFocus = () => {
      if (s.focused) return;
      s.focused = true;
      s.lastText = editor.getEditorState().read($blockText);
      fitTypingRoom(editor.getRootElement());
      s.nav?.notifyFocus(s.props.blockIndex);
    };
    const onMouseDown = (e: MouseEvent) => {
      if (e.button === 0 && editor.isEditable()) onFocus();
    };
    const onBlur = () => {
      const nav = s.nav;
      s.focused = false;
      s.hasTextSelection = false;
      setTimeout(() => {
        const active = document.activeElement;
        if (!active?.closest('[data-proofreader-unified-transcript="true"]')) nav?.notifyBlur(s.props.blockIndex);
        setTimeout(() => {
          if (s.focused) return;
          cancelCommit(s);
          const text = s.lastText ?? editor.getEditorState().read($blockText);
          const shown = displayWords(s);
          if (s.dirty) commitText(s, text);
          rebuildContent(s, shown);
          s.shownWords = shown;
          closeTypingRoom(editor.getRootElement());
        }, 0);
      }, 0);
    };
    const onClick = (e: MouseEvent) => {
      if (e.metaKey || e.ctrlKey) return;
      setTimeout(() => {
        const words = displayWords(s);
        if (words.length === 0) return;
        const { text, offset } = editor.getEditorState().read(() => ({ text: $blockText(), offset: $caretOffset() }));
        const i = wordIndexAtOffset(text, offset);
        const w = words[Math.max(0, Math.min(words.length - 1, i))];
        const p = s.props;
        if (w && isNum(w.start) && isNum(w.end)) p.onWordClick?.(e, w.start, w.end, { blockFirstWordStart: p.rowStart, blockIndex: p.blockIndex });
      }, 0);
    };
    root.addEventListener("focusin", onFocus);
    root.addEventListener("focusout", onBlur);
    root.addEventListener("mousedown", onMouseDown);
    root.addEventListener("click", onClick);
    return () => {
      root.removeEventListener("focusin", onFocus);
      root.removeEventListener("focusout", onBlur);
      root.removeEventListener("mousedown", onMouseDown);
      root.removeEventListener("click", onClick);
    };
  }, [editor]);
}
