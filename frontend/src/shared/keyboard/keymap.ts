// One keydown listener for the whole page. Parts bind handlers to shortcut ids (shortcuts.ts);
// a press goes to the binding of the innermost active scope whose combo matches, skipping
// shortcuts that must not fire while the user types in a text field.

import { useEffect, useRef } from "react";
import { SHORTCUTS, type KeyScope, type ShortcutDef, type ShortcutId } from "./shortcuts";
import { isTypingTarget } from "./typing";

/** A handler that returns false did not act: the press goes on to other bindings and keeps its
 *  default action. */
export type ShortcutHandler = (event: KeyboardEvent) => void | boolean;

interface Combo {
  key: string;
  mod: boolean;
  shift: boolean;
  alt: boolean;
}

function parseCombo(text: string): Combo {
  const parts = text.split("+");
  // "Shift++" would name the plus key; no shortcut uses it.
  const key = parts.pop()!;
  const has = (m: string) => parts.includes(m);
  return { key: key.toLowerCase(), mod: has("Mod"), shift: has("Shift"), alt: has("Alt") };
}

export function comboMatches(text: string, e: KeyboardEvent): boolean {
  const c = parseCombo(text);
  // "code:KeyP" names the physical key, for shortcuts that must work whatever the layout types.
  const keyMatches = c.key.startsWith("code:") ? (e.code ?? "").toLowerCase() === c.key.slice(5) : e.key.toLowerCase() === c.key;
  return (
    keyMatches &&
    (e.metaKey || e.ctrlKey) === c.mod &&
    e.shiftKey === c.shift &&
    e.altKey === c.alt
  );
}

interface Binding {
  def: ShortcutDef;
  handler: ShortcutHandler;
}

export interface Keymap<Id extends string = ShortcutId> {
  /** Binds a handler to a shortcut; returns the function that removes it. A later binding of
   *  the same shortcut takes precedence while it lasts. */
  bind(id: Id, handler: ShortcutHandler): () => void;
  /** Makes a scope active (while a part that owns it is mounted); returns the function that
   *  ends it. "global" is always active. */
  enterScope(scope: KeyScope): () => void;
}

export function createKeymap<Id extends string = ShortcutId>(
  target: Pick<Window, "addEventListener" | "removeEventListener">,
  catalogue: readonly ShortcutDef[] = SHORTCUTS,
): Keymap<Id> {
  const bindings: Binding[] = [];
  const scopes: KeyScope[] = [];
  let listening = false;

  const depth = (scope: KeyScope) => (scope === "global" ? -1 : scopes.lastIndexOf(scope));

  const onKeyDown = (e: Event) => {
    const event = e as KeyboardEvent;
    if (event.defaultPrevented || event.isComposing) return;
    const typing = isTypingTarget(event.target);
    const candidates = bindings
      .map((b, order) => ({ b, order, depth: depth(b.def.scope) }))
      .filter(({ b, depth: d }) => (d >= 0 || b.def.scope === "global") && (!typing || b.def.allowWhileTyping))
      .filter(({ b }) => b.def.combos.some((c) => comboMatches(c, event)))
      // Innermost scope first; within a scope the latest binding.
      .sort((x, y) => y.depth - x.depth || y.order - x.order);
    for (const { b } of candidates) {
      if (b.handler(event) === false) continue;
      event.preventDefault();
      return;
    }
  };

  const sync = () => {
    const want = bindings.length > 0;
    if (want === listening) return;
    listening = want;
    if (want) target.addEventListener("keydown", onKeyDown);
    else target.removeEventListener("keydown", onKeyDown);
  };

  return {
    bind(id, handler) {
      const def = catalogue.find((d) => d.id === id);
      if (!def) throw new Error(`Unknown shortcut ${id}`);
      const binding: Binding = { def, handler };
      bindings.push(binding);
      sync();
      return () => {
        const i = bindings.indexOf(binding);
        if (i >= 0) bindings.splice(i, 1);
        sync();
      };
    },
    enterScope(scope) {
      scopes.push(scope);
      return () => {
        const i = scopes.lastIndexOf(scope);
        if (i >= 0) scopes.splice(i, 1);
      };
    },
  };
}

/** The page's keymap: one listener on the window, present while anything is bound. */
export const keymap: Keymap = createKeymap(
  typeof window === "undefined" ? { addEventListener() {}, removeEventListener() {} } : window,
);

/** Binds `handler` to a shortcut while the calling component is mounted (and `enabled`). The
 *  latest handler is used without rebinding on every render. */
export function useShortcut(id: ShortcutId, handler: ShortcutHandler, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    return keymap.bind(id, (e) => latest.current(e));
  }, [id, enabled]);
}

/** Makes a scope active while the calling component is mounted. */
export function useKeyScope(scope: KeyScope): void {
  useEffect(() => keymap.enterScope(scope), [scope]);
}

export { SHORTCUTS };
