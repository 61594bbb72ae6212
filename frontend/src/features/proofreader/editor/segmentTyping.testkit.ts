// For the editor's component tests: typing into a block's editor as the reviewer would.
import { act, fireEvent } from "@testing-library/react";
import { $getRoot, $isElementNode, $isTextNode, type LexicalEditor } from "lexical";

/** Replaces one word segment's text as typing would, with the block focused. */
export function typeInto(ce: HTMLElement, editor: LexicalEditor, index: number, text: string): void {
  fireEvent.focusIn(ce);
  act(() => {
    editor.update(
      () => {
        const p = $getRoot().getFirstChild();
        if (!$isElementNode(p)) return;
        const node = p.getChildren()[index];
        if ($isTextNode(node)) node.setTextContent(text).select(text.length, text.length);
      },
      { discrete: true },
    );
  });
}
