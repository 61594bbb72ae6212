// The running state of one segment editor, shared by its hooks: whether it has the focus, the
// words it shows, the text not yet committed and the pending commit. Kept in one object that
// lives as long as the editor and is read at event time, so no event re-renders anything.
import { useRef } from "react";
import type { WordJson } from "@qeb/pipeline";
import { $setSelection, HISTORY_MERGE_TAG, SKIP_DOM_SELECTION_TAG, type LexicalEditor } from "lexical";
import { provisionalWordsFromText, wordsFromEditedText } from "@/domain/words/wordRetiming";
import type { BlockNavigationActions } from "./blockNavigation";
import type { HeardMarks } from "./listenTrail";
import { $setWordSegments, CONTENT_TAG, sameWords } from "./segmentContent";
import type { ProofreadSegmentProps } from "./segmentTypes";

export const COMMIT_DELAY_MS = 400;

export interface SegmentSession {
  editor: LexicalEditor;
  /** The latest props and block navigation (the actions change when the block count does). */
  props: ProofreadSegmentProps;
  nav: BlockNavigationActions | null;
  focused: boolean;
  /** The words as shown: the provisional ones while typing (read through displayWords). */
  display: WordJson[];
  /** Typed text whose provisional words are not worked out yet. */
  pendingText: string | null;
  /** The words the content was last built from. */
  shownWords: WordJson[];
  lastText: string | null;
  dirty: boolean;
  timer: ReturnType<typeof setTimeout> | null;
  hasTextSelection: boolean;
  lastSpace: number;
  /** What the word styles were last applied for, and the word marked active. */
  signature: string;
  marked: HTMLElement | null;
  /** Which words were under the playhead when the styles were last applied. */
  playKey: string;
  /** The listen trail's gathered marks, shown as heard (null outside an editor with a trail). */
  heard: HeardMarks | null;
}

export function useSegmentSession(editor: LexicalEditor, props: ProofreadSegmentProps, nav: BlockNavigationActions | null): SegmentSession {
  const ref = useRef<SegmentSession | null>(null);
  ref.current ??= {
    editor,
    props,
    nav,
    focused: false,
    display: props.words,
    pendingText: null,
    shownWords: props.words,
    lastText: null,
    dirty: false,
    timer: null,
    hasTextSelection: false,
    lastSpace: -Infinity,
    signature: "",
    marked: null,
    playKey: "",
    heard: null,
  };
  const s = ref.current;
  s.editor = editor;
  s.props = props;
  s.nav = nav;
  return s;
}

/** The words as shown. Those of typed text are worked out when first asked for (a restyle, a
 *  click, the commit), not on every keystroke, which then only stores its text. */
export function displayWords(s: SegmentSession): WordJson[] {
  if (s.pendingText !== null) {
    const p = s.props;
    s.display = provisionalWordsFromText(s.pendingText, p.words, { speakerOverride: p.speaker });
    s.pendingText = null;
  }
  return s.display;
}

/** Shows these words (the typed text's words no longer pending). */
export function setDisplayWords(s: SegmentSession, words: WordJson[]): void {
  s.display = words;
  s.pendingText = null;
}

/** Hands the words of an edited text to the block, unless they read as before. */
export function commitText(s: SegmentSession, text: string): void {
  s.dirty = false;
  const p = s.props;
  const next = wordsFromEditedText(text, p.words, { speakerOverride: p.speaker });
  if (sameWords(next, p.words)) return;
  p.onWordsChange(next);
}

export function cancelCommit(s: SegmentSession): void {
  if (s.timer) clearTimeout(s.timer);
  s.timer = null;
}

/** Sets the content from words. Rebuilding an editor that has lost the focus must not pull the
 *  caret (and the focus) back from the block the reviewer moved to. */
export function rebuildContent(s: SegmentSession, words: readonly WordJson[]): void {
  s.editor.update(
    () => {
      $setWordSegments(words);
      if (!s.focused) $setSelection(null);
    },
    { tag: [CONTENT_TAG, HISTORY_MERGE_TAG, ...(s.focused ? [] : [SKIP_DOM_SELECTION_TAG])] },
  );
  s.signature = "";
  s.marked = null;
  s.playKey = "";
}
