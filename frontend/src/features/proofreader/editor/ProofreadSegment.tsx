// The editor of one speaker block: its words as running text, one text segment per word so each
// word carries its own style; typing turns back into timed words after a short pause.
import { useEffect, useLayoutEffect, useMemo, useRef, type MouseEvent as ReactMouseEvent } from "react";
import type { WordJson } from "@qeb/pipeline";
import { LexicalComposer } from "@lexical/react/LexicalComposer";
import { useLexicalComposerContext } from "@lexical/react/LexicalComposerContext";
import { PlainTextPlugin } from "@lexical/react/LexicalPlainTextPlugin";
import { ContentEditable } from "@lexical/react/LexicalContentEditable";
import { HistoryPlugin } from "@lexical/react/LexicalHistoryPlugin";
import { LexicalErrorBoundary } from "@lexical/react/LexicalErrorBoundary";
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isElementNode,
  $isRangeSelection,
  $isTextNode,
  COMMAND_PRIORITY_HIGH,
  HISTORY_MERGE_TAG,
  KEY_DOWN_COMMAND,
  SKIP_DOM_SELECTION_TAG,
  $setSelection,
  type LexicalEditor,
} from "lexical";
import { joinWordText, provisionalWordsFromText, tokenSpans, tokenizeText, wordsFromEditedText } from "@/domain/words/wordRetiming";
import { useBlockNavigationActions } from "./blockNavigation";
import type { TimeSelection } from "@/features/playback";

export const COMMIT_DELAY_MS = 400;
export const DOUBLE_SPACE_MS = 380;
const CONTENT_TAG = "qeb-word-segments";

export interface WordClickMeta {
  blockFirstWordStart: number;
  blockIndex: number;
}

export interface EnterSplitPayload {
  caretCharOffset: number;
  bodyText: string;
}

export interface ProofreadSegmentProps {
  segmentKey: string;
  words: WordJson[];
  speaker: string;
  rowStart: number;
  rowEnd: number;
  blockIndex: number;
  onWordsChange: (words: WordJson[]) => void;
  onProvisionalWords?: (words: WordJson[]) => void;
  /** The playhead; the surface hands it only to the block that holds it (NaN elsewhere). */
  currentTime: number;
  listenTrailEnabled?: boolean;
  seekFlashOn?: boolean;
  selection: TimeSelection | null;
  onWordClick?: (event: MouseEvent | ReactMouseEvent, start: number, end: number, meta: WordClickMeta) => void;
  onEnterSplit?: (payload: EnterSplitPayload) => void;
  doubleSpacePlayPause?: boolean;
  isPlaying: boolean;
  play: (tag: string) => void;
  pause: (tag: string) => void;
  setSelection?: (sel: TimeSelection | null, tag: string) => void;
  className?: string;
  jumpOriginTime?: number | null;
  /** Set when the editor should take the keyboard focus as soon as it exists. */
  autoFocus?: "start" | "end" | null;
}

export const WORD_STYLES = {
  flash: "background-color:rgba(252,211,77,0.4);color:rgb(254,252,232);box-shadow:0 0 20px rgba(56,189,248,0.42)",
  playhead: "background-color:rgba(251,191,36,0.32);color:rgb(255,251,235);font-weight:600",
  jumpOrigin: "background-color:rgba(167,139,250,0.18);color:rgb(221,214,254);border-bottom:1px dashed rgba(167,139,250,0.9)",
  heard: "color:rgb(52,211,153)",
  selected: "background-color:rgba(14,165,233,0.2);color:rgb(224,242,254)",
  plain: "color:rgb(229,231,235)",
} as const;

export interface WordStyleState {
  currentTime: number;
  seekFlashOn: boolean;
  hasTextSelection: boolean;
  jumpOriginTime: number | null;
  listenTrailEnabled: boolean;
  selection: TimeSelection | null;
}

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function isUnderPlayhead(w: WordJson, t: number): boolean {
  return isNum(t) && w.start <= t && t < w.end;
}

/** The inline style of one word; the first matching state wins. */
export function wordStyleFor(w: WordJson, s: WordStyleState): string {
  const under = isUnderPlayhead(w, s.currentTime);
  if (under && s.seekFlashOn) return WORD_STYLES.flash;
  if (under && !s.hasTextSelection) return WORD_STYLES.playhead;
  if (!under && isNum(s.jumpOriginTime) && w.start <= s.jumpOriginTime && s.jumpOriginTime < w.end) return WORD_STYLES.jumpOrigin;
  if (s.listenTrailEnabled && w.confirmed === true) return WORD_STYLES.heard;
  const sel = s.selection;
  if (sel && sel.end > sel.start) {
    const a = Math.max(0, sel.start);
    const b = Math.max(0, sel.end);
    if (w.end > a && w.start < b) return WORD_STYLES.selected;
  }
  return WORD_STYLES.plain;
}

const segmentText = (w: WordJson, last: boolean) => `${typeof w.word === "string" ? w.word : ""}${last ? "" : " "}`;

/** Replaces the editor's content by one paragraph holding one unmergeable segment per word. */
export function $setWordSegments(words: readonly WordJson[]): void {
  const root = $getRoot();
  root.clear();
  const p = $createParagraphNode();
  words.forEach((w, i) => {
    const text = segmentText(w, i === words.length - 1);
    if (text.length) p.append($createTextNode(text).toggleUnmergeable());
  });
  root.append(p);
}

function $blockText(): string {
  const first = $getRoot().getFirstChild();
  return first && $isElementNode(first) ? first.getTextContent() : $getRoot().getTextContent();
}

/** Characters of the block text before the selection's anchor; 0 without a range selection. */
function $caretOffset(): number {
  const sel = $getSelection();
  if (!$isRangeSelection(sel)) return 0;
  const anchor = sel.anchor;
  const node = anchor.getNode();
  const para = $getRoot().getFirstChild();
  if (!para || !$isElementNode(para)) return 0;
  if ($isElementNode(node)) {
    if (node.is(para)) return para.getChildren().slice(0, anchor.offset).reduce((s, c) => s + c.getTextContentSize(), 0);
    return node.is($getRoot()) ? 0 : para.getTextContentSize();
  }
  let offset = 0;
  for (const child of para.getChildren()) {
    if (child.is(node)) return offset + anchor.offset;
    offset += child.getTextContentSize();
  }
  return offset;
}

function $isCollapsed(): boolean {
  const sel = $getSelection();
  return $isRangeSelection(sel) && sel.isCollapsed();
}

const sameWords = (a: readonly WordJson[], b: readonly WordJson[]) => a.length === b.length && joinWordText(a) === joinWordText(b);

/** Word index for a caret offset in the block text (a click). */
export function wordIndexAtOffset(text: string, offset: number): number {
  const spans = tokenSpans(text);
  if (spans.length === 0) return -1;
  for (let i = 0; i < spans.length; i++) {
    const s = spans[i]!;
    if (offset >= s.start && offset < s.end) return i;
    if (offset === s.end) return i + 1 < spans.length ? i + 1 : i;
  }
  if (offset >= spans[spans.length - 1]!.end) return spans.length - 1;
  return 0;
}

function SegmentController(props: ProofreadSegmentProps & { rootRef: React.RefObject<HTMLDivElement | null> }) {
  const [editor] = useLexicalComposerContext();
  const navNow = useBlockNavigationActions();
  // Read at event time: the actions change when the block count does.
  const navRef = useRef(navNow);
  navRef.current = navNow;
  const propsRef = useRef(props);
  propsRef.current = props;
  const focused = useRef(false);
  const display = useRef<WordJson[]>(props.words);
  const shownWords = useRef<WordJson[]>(props.words);
  const lastText = useRef<string | null>(null);
  const dirty = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hasTextSelection = useRef(false);
  const lastSpace = useRef(-Infinity);
  const signature = useRef("");
  const marked = useRef<HTMLElement | null>(null);

  const commit = (text: string) => {
    dirty.current = false;
    const p = propsRef.current;
    const next = wordsFromEditedText(text, p.words, { speakerOverride: p.speaker });
    if (sameWords(next, p.words)) return;
    p.onWordsChange(next);
  };

  // Rebuilding an editor that has lost the focus must not pull the caret (and the focus) back
  // from the block the reviewer moved to.
  const rebuild = (words: readonly WordJson[]) => {
    editor.update(
      () => {
        $setWordSegments(words);
        if (!focused.current) $setSelection(null);
      },
      { tag: [CONTENT_TAG, HISTORY_MERGE_TAG, ...(focused.current ? [] : [SKIP_DOM_SELECTION_TAG])] },
    );
    signature.current = "";
    marked.current = null;
  };

  // Content follows the block's words while the editor has no focus.
  useEffect(() => {
    if (focused.current) return;
    if (!sameWords(shownWords.current, props.words)) rebuild(props.words);
    shownWords.current = props.words;
    display.current = props.words;
  }, [props.words]);

  // Typing: provisional words at once, the commit 400 ms after the last change.
  useEffect(
    () =>
      editor.registerUpdateListener(({ editorState, tags }) => {
        if (tags.has(CONTENT_TAG) || !focused.current) return;
        const text = editorState.read($blockText);
        editorState.read(() => {
          hasTextSelection.current = !$isCollapsed() && $getSelection() !== null;
        });
        if (text !== lastText.current) {
          lastText.current = text;
          dirty.current = true;
          const p = propsRef.current;
          display.current = provisionalWordsFromText(text, p.words, { speakerOverride: p.speaker });
          p.onProvisionalWords?.(display.current);
        }
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => {
          timer.current = null;
          const current = editor.getEditorState().read($blockText);
          if (tokenizeText(current).length !== display.current.length || display.current.length === 0) rebuild(display.current);
          commit(current);
        }, COMMIT_DELAY_MS);
      }),
    [editor],
  );

  // A change typed shortly before the block goes away is still committed.
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
      if (dirty.current && lastText.current !== null) commit(lastText.current);
    },
    [],
  );

  // Focus, blur and clicks on the root element.
  useEffect(() => {
    const root = props.rootRef.current;
    if (!root) return;
    const onFocus = () => {
      const nav = navRef.current;
      if (focused.current) return;
      focused.current = true;
      lastText.current = editor.getEditorState().read($blockText);
      nav?.notifyFocus(propsRef.current.blockIndex);
    };
    const onMouseDown = (e: MouseEvent) => {
      if (e.button === 0 && editor.isEditable()) onFocus();
    };
    const onBlur = () => {
      const nav = navRef.current;
      focused.current = false;
      hasTextSelection.current = false;
      setTimeout(() => {
        const active = document.activeElement;
        if (!active?.closest('[data-proofreader-unified-transcript="true"]')) nav?.notifyBlur(propsRef.current.blockIndex);
        setTimeout(() => {
          if (focused.current) return;
          if (timer.current) clearTimeout(timer.current);
          timer.current = null;
          const text = lastText.current ?? editor.getEditorState().read($blockText);
          const shown = display.current;
          if (dirty.current) commit(text);
          rebuild(shown);
          shownWords.current = shown;
        }, 0);
      }, 0);
    };
    const onClick = (e: MouseEvent) => {
      if (e.metaKey || e.ctrlKey) return;
      setTimeout(() => {
        const words = display.current;
        if (words.length === 0) return;
        const { text, offset } = editor.getEditorState().read(() => ({ text: $blockText(), offset: $caretOffset() }));
        const i = wordIndexAtOffset(text, offset);
        const w = words[Math.max(0, Math.min(words.length - 1, i))];
        const p = propsRef.current;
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

  // Keys: Enter splits, Backspace/Delete never cross the block's edges, arrows move between
  // blocks, a double Space toggles playback.
  useEffect(
    () =>
      editor.registerCommand(
        KEY_DOWN_COMMAND,
        (e: KeyboardEvent) => {
          if (!focused.current) return false;
          const nav = navRef.current;
          const p = propsRef.current;
          const { text, offset, collapsed } = editor.getEditorState().read(() => ({ text: $blockText(), offset: $caretOffset(), collapsed: $isCollapsed() }));
          if (e.key === " " && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && !e.repeat && p.doubleSpacePlayPause) {
            const now = performance.now();
            if (now - lastSpace.current < DOUBLE_SPACE_MS) {
              e.preventDefault();
              lastSpace.current = -Infinity;
              p.setSelection?.(null, "double-space-segment");
              if (p.isPlaying) p.pause("double-space-segment");
              else p.play("double-space-segment");
              return true;
            }
            lastSpace.current = now;
            return false;
          }
          if (p.doubleSpacePlayPause) lastSpace.current = -Infinity;
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            if (p.onEnterSplit) {
              // The split consumes the current text itself: no commit after it.
              if (timer.current) clearTimeout(timer.current);
              timer.current = null;
              dirty.current = false;
              p.onEnterSplit({ caretCharOffset: offset, bodyText: text });
            }
            return true;
          }
          if (e.key === "Backspace" && collapsed && offset === 0) {
            e.preventDefault();
            return true;
          }
          if (e.key === "Delete" && collapsed && offset >= text.length && nav) {
            e.preventDefault();
            return true;
          }
          if (nav && e.key === "ArrowUp" && collapsed && offset === 0) {
            if (nav.navigateToAdjacentBlock(p.blockIndex, "prev")) {
              e.preventDefault();
              return true;
            }
          }
          if (nav && e.key === "ArrowDown" && collapsed && offset >= text.length) {
            if (nav.navigateToAdjacentBlock(p.blockIndex, "next")) {
              e.preventDefault();
              return true;
            }
          }
          return false;
        },
        COMMAND_PRIORITY_HIGH,
      ),
    [editor],
  );

  // Registration with the block navigation.
  const registered = !!navNow;
  useEffect(() => {
    const nav = navRef.current;
    if (!nav) return;
    nav.registerEditor(props.blockIndex, editor);
    return () => nav.unregisterEditor(props.blockIndex);
  }, [registered, props.blockIndex, editor]);

  useEffect(() => {
    if (props.autoFocus) navRef.current?.focusBlock(props.blockIndex, props.autoFocus);
  }, []);

  // Decorations: the active-word marker and the word styles, applied to the word elements
  // directly when what decides them changed. Blocks away from the playhead get no new inputs
  // and do no work.
  useLayoutEffect(() => {
    const words = display.current;
    if (words.length === 0) return;
    const p = propsRef.current;
    const styleState: WordStyleState = {
      currentTime: p.currentTime,
      seekFlashOn: !!p.seekFlashOn,
      hasTextSelection: focused.current && hasTextSelection.current,
      jumpOriginTime: p.jumpOriginTime ?? null,
      listenTrailEnabled: !!p.listenTrailEnabled,
      selection: p.selection,
    };
    const active = isNum(p.currentTime) ? words.findIndex((w) => isUnderPlayhead(w, p.currentTime)) : -1;
    const elements = segmentElements(editor);
    const target = active >= 0 && elements.length === words.length ? elements[active]! : null;
    if (marked.current !== target) {
      marked.current?.removeAttribute("data-proofreader-active-word");
      target?.setAttribute("data-proofreader-active-word", "1");
      marked.current = target;
    }
    if (styleState.hasTextSelection) return;
    const sel = p.selection;
    const sig = [
      joinWordText(words).length,
      words.length,
      active,
      styleState.listenTrailEnabled,
      styleState.seekFlashOn,
      sel ? `${sel.start}:${sel.end}` : "",
      isNum(p.jumpOriginTime) ? p.jumpOriginTime.toFixed(3) : "null",
      words.map((w) => (w.confirmed ? 1 : 0)).join(""),
      elements.length,
    ].join("|");
    if (sig === signature.current || elements.length !== words.length) return;
    signature.current = sig;
    words.forEach((w, k) => {
      const css = wordStyleFor(w, styleState);
      const el = elements[k]!;
      // The plain style is the paragraph's own colour: no attribute, less for the page to paint.
      if (css === WORD_STYLES.plain) {
        if (el.hasAttribute("style")) el.removeAttribute("style");
      } else if (el.getAttribute("style") !== css) el.setAttribute("style", css);
    });
  });

  return null;
}

function segmentElements(editor: LexicalEditor): HTMLElement[] {
  const root = editor.getRootElement();
  const p = root?.firstElementChild;
  return p ? (Array.from(p.children) as HTMLElement[]).filter((el) => el.tagName !== "BR") : [];
}

const THEME = { paragraph: "lex-segment-paragraph break-words text-sm text-gray-200 leading-relaxed outline-none" };

export function ProofreadSegment(props: ProofreadSegmentProps) {
  const rootRef = useRef<HTMLDivElement | null>(null);
  const initialConfig = useMemo(
    () => ({
      namespace: `ProofreadSegment-${props.segmentKey}`,
      theme: THEME,
      onError: (error: Error) => console.error("[qeb:fe] segment editor", error),
      editorState: () => $setWordSegments(props.words),
    }),
    [props.segmentKey],
  );
  return (
    <div
      ref={rootRef}
      data-proofreader-plain-transcript="true"
      data-proofreader-block-index={String(props.blockIndex)}
      data-row-start={String(props.rowStart)}
      data-row-end={String(props.rowEnd)}
      className={`relative min-h-0 bg-transparent ${props.className ?? ""}`.trim()}
    >
      <LexicalComposer key={props.segmentKey} initialConfig={initialConfig}>
        <PlainTextPlugin
          contentEditable={<ContentEditable className="lex-segment-ce min-h-[1.25rem] w-full break-words px-0 py-0.5 text-left outline-none caret-sky-400" spellCheck={false} />}
          placeholder={null}
          ErrorBoundary={LexicalErrorBoundary}
        />
        <HistoryPlugin />
        <SegmentController {...props} rootRef={rootRef} />
      </LexicalComposer>
    </div>
  );
}
