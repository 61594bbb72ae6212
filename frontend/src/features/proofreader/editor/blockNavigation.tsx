// Lets the arrow keys cross from one block's editor to the next.
import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";
import { $getRoot, type LexicalEditor } from "lexical";

export interface BlockNavigation {
  blockCount: number;
  registerEditor: (index: number, editor: LexicalEditor) => void;
  unregisterEditor: (index: number) => void;
  focusBlock: (index: number, where: "start" | "end") => boolean;
  navigateToAdjacentBlock: (index: number, dir: "prev" | "next") => boolean;
  notifyFocus: (index: number) => void;
  notifyBlur: (index: number) => void;
  activeBlockIndex: number | null;
}

/** Everything but the active block: what a block's editor needs, unchanged by focus moves. */
export type BlockNavigationActions = Omit<BlockNavigation, "activeBlockIndex">;

const Ctx = createContext<BlockNavigation | null>(null);
const ActionsCtx = createContext<BlockNavigationActions | null>(null);

export function BlockNavigationProvider({ blockCount, children }: { blockCount: number; children: ReactNode }) {
  const editors = useRef(new Map<number, LexicalEditor>());
  const [activeBlockIndex, setActive] = useState<number | null>(null);
  const activeRef = useRef<number | null>(null);
  activeRef.current = activeBlockIndex;
  const registerEditor = useCallback((i: number, e: LexicalEditor) => void editors.current.set(i, e), []);
  const unregisterEditor = useCallback((i: number) => {
    editors.current.delete(i);
    setActive((a) => (a === i ? null : a));
  }, []);
  const focusBlock = useCallback((i: number, where: "start" | "end") => {
    const editor = editors.current.get(i);
    if (!editor) return false;
    setActive(i);
    editor.update(() => {
      const root = $getRoot();
      if (where === "start") root.selectStart();
      else root.selectEnd();
    });
    editor.focus(undefined, { defaultSelection: where === "start" ? "rootStart" : "rootEnd" });
    return true;
  }, []);
  const navigateToAdjacentBlock = useCallback(
    (i: number, dir: "prev" | "next") => {
      const target = dir === "prev" ? i - 1 : i + 1;
      if (target < 0 || target > blockCount - 1 || !editors.current.has(target)) return false;
      return focusBlock(target, dir === "prev" ? "end" : "start");
    },
    [blockCount, focusBlock],
  );
  const notifyFocus = useCallback((i: number) => setActive(i), []);
  const notifyBlur = useCallback((i: number) => setActive((a) => (a === i ? null : a)), []);
  const actions = useMemo(
    () => ({ blockCount, registerEditor, unregisterEditor, focusBlock, navigateToAdjacentBlock, notifyFocus, notifyBlur }),
    [blockCount, registerEditor, unregisterEditor, focusBlock, navigateToAdjacentBlock, notifyFocus, notifyBlur],
  );
  const value = useMemo(() => ({ ...actions, activeBlockIndex }), [actions, activeBlockIndex]);
  // Block editors read the actions alone: a focus move then re-renders the surface, not every
  // live block's editor.
  return (
    <ActionsCtx.Provider value={actions}>
      <Ctx.Provider value={value}>{children}</Ctx.Provider>
    </ActionsCtx.Provider>
  );
}

/** The navigation context, or null outside one. */
export function useBlockNavigation(): BlockNavigation | null {
  return useContext(Ctx);
}

/** The navigation's actions (no active block), or null outside one. */
export function useBlockNavigationActions(): BlockNavigationActions | null {
  return useContext(ActionsCtx);
}
