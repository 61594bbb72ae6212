// One keydown listener for the whole page. Parts bind handlers to actions (shared/actions); a
// press goes to the binding of the innermost active scope whose combo matches, skipping actions
// that must not run while the user types in a text field (or run only then).

import { useEffect, useMemo, useRef } from "react";
import { type ActionDef, type ActionKeys, type ActionRegistry, type AnyAction, actionEnabled, programActions } from "../actions/registry";
import { comboMatches, type KeyScope } from "./combos";
import { isTypingTarget } from "./typing";

export { comboMatches };

/** A handler that returns false did not act: the press goes on to other bindings and keeps its
 *  default action. */
export type ShortcutHandler = (event: KeyboardEvent) => void | boolean | Promise<void>;

interface Binding {
  def: AnyAction;
  handler: ShortcutHandler;
}

export interface Keymap {
  /** Binds a handler to an action's keys; returns the function that removes it. A later binding
   *  of the same action takes precedence while it lasts. */
  bind(id: string, handler: ShortcutHandler): () => void;
  /** Makes a scope active (while a part that owns it is mounted); returns the function that
   *  ends it. "global" is always active. */
  enterScope(scope: KeyScope): () => void;
}

export function createKeymap(target: Pick<Window, "addEventListener" | "removeEventListener">, registry: ActionRegistry = programActions): Keymap {
  const bindings: Binding[] = [];
  const scopes: KeyScope[] = [];
  let listening = false;

  const depth = (scope: KeyScope) => (scope === "global" ? -1 : scopes.lastIndexOf(scope));

  const onKeyDown = (e: Event) => {
    const event = e as KeyboardEvent;
    if (event.defaultPrevented || event.isComposing) return;
    // Every key press of the typing goes through here: the bindings whose combo matches (mostly
    // none) are looked at further, and nothing is made for the others.
    let typing: boolean | null = null;
    const candidates: { b: Binding; order: number; keys: ActionKeys; depth: number }[] = [];
    for (let order = 0; order < bindings.length; order++) {
      const b = bindings[order]!;
      const keys = b.def.keys!;
      if (!keys.combos.some((c) => comboMatches(c, event))) continue;
      const d = depth(keys.scope);
      typing ??= isTypingTarget(event.target);
      if ((d >= 0 || keys.scope === "global") && (typing ? keys.allowWhileTyping || keys.onlyWhileTyping : !keys.onlyWhileTyping)) candidates.push({ b, order, keys, depth: d });
    }
    // Innermost scope first; within a scope the latest binding.
    candidates.sort((x, y) => y.depth - x.depth || y.order - x.order);
    for (const { b, keys } of candidates) {
      const acted = b.handler(event) !== false;
      // A passive key acts and still leaves the press to the others.
      if (!acted || keys.passive) continue;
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
      const def = registry.get(id);
      if (!def?.keys) throw new Error(`No keys for action ${id}`);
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
export const keymap: Keymap = createKeymap(typeof window === "undefined" ? { addEventListener() {}, removeEventListener() {} } : window);

/** Binds `handler` to an action's keys while the calling component is mounted (and `enabled`).
 *  The latest handler is used without rebinding on every render. */
export function useShortcut(id: string, handler: ShortcutHandler, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    return keymap.bind(id, (e) => latest.current(e));
  }, [id, enabled]);
}

/** Runs an action by its keys: a disabled action, or one with no run, passes the press on. */
export function keyHandler<Ctx>(def: ActionDef<Ctx>, ctx: () => Ctx): ShortcutHandler {
  return (event) => {
    const c = ctx();
    if (!def.run || !actionEnabled(def, c)) return false;
    return def.run(c, { source: "keys", event });
  };
}

function bindActionKeys<Ctx>(defs: ReadonlyArray<ActionDef<Ctx>>, ctx: () => Ctx): () => void {
  const unbind = defs.filter((d) => d.keys && d.run).map((d) => keymap.bind(d.id, keyHandler(d, ctx)));
  return () => unbind.forEach((u) => u());
}

/** Binds the keys of the given actions, each run with the context read at the press. */
export function useActionKeys<Ctx>(defs: ReadonlyArray<ActionDef<Ctx>>, ctx: Ctx): void {
  const latest = useRef(ctx);
  latest.current = ctx;
  useEffect(() => bindActionKeys(defs, () => latest.current), [defs]);
}

export interface FocusKeyHandlers {
  onFocus: () => void;
  onBlur: () => void;
}

/** Binds the keys of the given actions, and enters their scopes, while the element given the
 *  returned handlers holds the focus: the keys of a focused control, tried before the page's.
 *  Of two such controls only the focused one answers. */
export function useFocusedActionKeys<Ctx>(defs: ReadonlyArray<ActionDef<Ctx>>, ctx: Ctx): FocusKeyHandlers {
  const latest = useRef(ctx);
  latest.current = ctx;
  const release = useRef<(() => void) | null>(null);
  const handlers = useMemo<FocusKeyHandlers>(() => {
    const onBlur = () => {
      release.current?.();
      release.current = null;
    };
    const onFocus = () => {
      onBlur();
      const scopes = [...new Set(defs.flatMap((d) => (d.keys && d.keys.scope !== "global" ? [d.keys.scope] : [])))];
      const leave = scopes.map((s) => keymap.enterScope(s));
      const unbind = bindActionKeys(defs, () => latest.current);
      release.current = () => {
        unbind();
        leave.forEach((l) => l());
      };
    };
    return { onFocus, onBlur };
  }, [defs]);
  // Unmounted while focused: no blur comes.
  useEffect(() => handlers.onBlur, [handlers]);
  return handlers;
}

/** Makes a scope active while the calling component is mounted. */
export function useKeyScope(scope: KeyScope): void {
  useEffect(() => keymap.enterScope(scope), [scope]);
}
