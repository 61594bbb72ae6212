// The editor of one speaker block: its words as running text, one text segment per word so each
// word carries its own style; typing turns back into timed words after a short pause.
import { useEffect, useMemo, useRef, type RefObject } from "react";
import { LexicalComposer } from "@lexical/react/LexicalComposer";
import { useLexicalComposerContext } from "@lexical/react/LexicalComposerContext";
import { PlainTextPlugin } from "@lexical/react/LexicalPlainTextPlugin";
import { ContentEditable } from "@lexical/react/LexicalContentEditable";
import { BoundedHistoryPlugin } from "./undoHistory";
import { LexicalErrorBoundary } from "@lexical/react/LexicalErrorBoundary";
import { useBlockNavigationActions } from "./blockNavigation";
import { $setWordSegments } from "./segmentContent";
import { useSegmentSession } from "./segmentSession";
import type { ProofreadSegmentProps } from "./segmentTypes";
import { useSegmentFocus, useSegmentText } from "./useSegmentEditing";
import { useSegmentKeys } from "./useSegmentKeys";
import { useWordDecorations } from "./useWordDecorations";

export type { EnterSplitPayload, ProofreadSegmentProps, WordClickMeta } from "./segmentTypes";

function SegmentController(props: ProofreadSegmentProps & { rootRef: RefObject<HTMLDivElement | null> }) {
  const [editor] = useLexicalComposerContext();
  const navNow = useBlockNavigationActions();
  const s = useSegmentSession(editor, props, navNow);
  useSegmentText(s);
  useSegmentFocus(s, props.rootRef);
  useSegmentKeys(s);

  // Registration with the block navigation.
  const registered = !!navNow;
  useEffect(() => {
    const nav = s.nav;
    if (!nav) return;
    nav.registerEditor(props.blockIndex, editor);
    return () => nav.unregisterEditor(props.blockIndex);
  }, [registered, props.blockIndex, editor]);

  useEffect(() => {
    if (props.autoFocus) s.nav?.focusBlock(props.blockIndex, props.autoFocus);
  }, []);

  useWordDecorations(s);
  return null;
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
        <BoundedHistoryPlugin />
        <SegmentController {...props} rootRef={rootRef} />
      </LexicalComposer>
    </div>
  );
}
