// A segment editor's content: one paragraph with one unmergeable text segment per word, read
// back as the block's text and the caret's place in it.
import type { WordJson } from "@qeb/pipeline";
import { $createParagraphNode, $createTextNode, $getRoot, $getSelection, $isElementNode, $isRangeSelection, type LexicalEditor } from "lexical";
import { joinWordText, tokenSpans } from "@/domain/words/wordRetiming";

/** The tag of the editor updates that set the content from the words (not typing). */
export const CONTENT_TAG = "qeb-word-segments";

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

export function $blockText(): string {
  const first = $getRoot().getFirstChild();
  return first && $isElementNode(first) ? first.getTextContent() : $getRoot().getTextContent();
}

/** Characters of the block text before the selection's anchor; 0 without a range selection. */
export function $caretOffset(): number {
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

export function $isCollapsed(): boolean {
  const sel = $getSelection();
  return $isRangeSelection(sel) && sel.isCollapsed();
}

export const sameWords = (a: readonly WordJson[], b: readonly WordJson[]) => a.length === b.length && joinWordText(a) === joinWordText(b);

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

/** The DOM elements of the word segments, in order. */
export function segmentElements(editor: LexicalEditor): HTMLElement[] {
  const root = editor.getRootElement();
  const p = root?.firstElementChild;
  return p ? (Array.from(p.children) as HTMLElement[]).filter((el) => el.tagName !== "BR") : [];
}
