// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { comboMatches, createKeymap, keyHandler } from "./keymap";
import { ActionRegistry, type AnyAction } from "../actions/registry";

const key = (init: KeyboardEventInit) => new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });

describe("combos", () => {
  it.each([
    ["Mod+,", { key: ",", ctrlKey: true }, true],
    ["Mod+,", { key: ",", metaKey: true }, true],
    ["Mod+,", { key: "," }, false],
    ["Mod+,", { key: ",", ctrlKey: true, shiftKey: true }, false],
    ["Mod+d", { key: "D", ctrlKey: true }, true],
    ["Shift+?", { key: "?", shiftKey: true }, true],
    ["Shift+?", { key: "?" }, false],
    ["Shift+?", { key: "?", shiftKey: true, ctrlKey: true }, false],
    ["Escape", { key: "Escape" }, true],
    ["Escape", { key: "Escape", altKey: true }, false],
    ["Mod+code:KeyP", { key: "з", code: "KeyP", ctrlKey: true }, true],
    ["Mod+code:KeyP", { key: "p", code: "KeyO", ctrlKey: true }, false],
    ["Mod+code:Space", { key: " ", code: "Space", metaKey: true }, true],
  ])("%s against %o → %s", (combo, init, match) => {
    expect(comboMatches(combo, key(init))).toBe(match);
  });
});

describe("keymap", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("listens once for any number of bindings, and stops when none is left", () => {
    const target = new EventTarget();
    const add = vi.spyOn(target, "addEventListener");
    const remove = vi.spyOn(target, "removeEventListener");
    const map = createKeymap(target as unknown as Window);
    const unbind = [map.bind("overlay.shortcuts", () => {}), map.bind("debugConsole.toggle", () => {})];
    expect(add).toHaveBeenCalledTimes(1);
    unbind.forEach((u) => u());
    expect(remove).toHaveBeenCalledTimes(1);
  });

  it("skips typing-unsafe shortcuts in text fields and lets the key type", () => {
    document.body.innerHTML = '<section><textarea></textarea><div contenteditable="true"></div></section>';
    const map = createKeymap(document.querySelector("section") as unknown as Window);
    const shortcuts = vi.fn();
    const debug = vi.fn();
    map.bind("overlay.shortcuts", shortcuts);
    map.bind("debugConsole.toggle", debug);
    for (const el of [document.querySelector("textarea")!, document.querySelector("div")!]) {
      el.focus();
      const question = key({ key: "?", shiftKey: true });
      el.dispatchEvent(question);
      expect(question.defaultPrevented).toBe(false);
      const toggle = key({ key: "d", ctrlKey: true });
      el.dispatchEvent(toggle);
      expect(toggle.defaultPrevented).toBe(true);
    }
    expect(shortcuts).not.toHaveBeenCalled();
    expect(debug).toHaveBeenCalledTimes(2);
  });

  it("gives a press to the innermost entered scope first, then the latest binding, and falls through a handler that declines", () => {
    const root = document.body.appendChild(document.createElement("div"));
    const def = (id: string, scope: "global" | "proofreader"): AnyAction => ({ id, owner: "test", label: id, keys: { label: "K", combos: ["k"], scope } });
    const registry = new ActionRegistry();
    registry.register([def("page.k", "global"), def("player.k", "proofreader")]);
    const map = createKeymap(root as unknown as Window, registry);
    const order: string[] = [];
    const press = () => root.dispatchEvent(key({ key: "k" }));
    map.bind("page.k", () => void order.push("global"));
    map.bind("player.k", () => void order.push("proofreader"));
    press();
    expect(order).toEqual(["global"]); // the proofreader scope is not entered

    const leave = map.enterScope("proofreader");
    press();
    expect(order).toEqual(["global", "proofreader"]);
    map.bind("player.k", () => {
      order.push("declines");
      return false;
    });
    press();
    expect(order).toEqual(["global", "proofreader", "declines", "proofreader"]);
    leave();
    press();
    expect(order.at(-1)).toBe("global");
  });
});

describe("running actions by their keys", () => {
  interface Ctx {
    on: boolean;
    log: string[];
  }
  const K = (over: Omit<Partial<AnyAction>, "keys"> & { keys?: Partial<NonNullable<AnyAction["keys"]>> } = {}): AnyAction => ({
    id: "act",
    owner: "test",
    label: "Act",
    ...over,
    keys: { label: "K", combos: ["k"], scope: "proofreader", ...over.keys },
    run: over.run ?? ((c: Ctx) => void c.log.push("act")),
  });
  // A global owner of the same key, to see whether the press went on.
  const fallback: AnyAction = { id: "fallback", owner: "test", label: "Fallback", keys: { label: "K", combos: ["k"], scope: "global" } };

  it.each([
    ["in its entered scope", K(), { entered: true }, ["act"], true],
    ["outside its scope", K(), { entered: false }, ["fallback"], true],
    ["while typing", K(), { entered: true, typing: true }, [], false],
    ["while typing, allowed", K({ keys: { allowWhileTyping: true } }), { entered: true, typing: true }, ["act"], true],
    ["only while typing, in a text field", K({ keys: { onlyWhileTyping: true } }), { entered: true, typing: true }, ["act"], true],
    ["only while typing, outside text", K({ keys: { onlyWhileTyping: true } }), { entered: true }, ["fallback"], true],
    ["disabled", K({ isEnabled: (c: Ctx) => c.on }), { entered: true, on: false }, ["fallback"], true],
    ["enabled", K({ isEnabled: (c: Ctx) => c.on }), { entered: true, on: true }, ["act"], true],
    ["declining", K({ run: (c: Ctx) => (c.log.push("declined"), false) }), { entered: true }, ["declined", "fallback"], true],
    ["passive", K({ keys: { passive: true } }), { entered: true }, ["act", "fallback"], true],
  ])("%s", (_name, def, at: { entered: boolean; typing?: boolean; on?: boolean }, ran, consumed) => {
    document.body.innerHTML = "<section><textarea></textarea><p></p></section>";
    const section = document.querySelector("section")!;
    const registry = new ActionRegistry();
    registry.register([def, fallback]);
    const map = createKeymap(section as unknown as Window, registry);
    const ctx: Ctx = { on: at.on ?? true, log: [] };
    map.bind("fallback", () => void ctx.log.push("fallback"));
    map.bind(def.id, keyHandler(def, () => ctx));
    if (at.entered) map.enterScope("proofreader");
    const target = at.typing ? document.querySelector("textarea")! : document.querySelector("p")!;
    target.focus();
    const press = key({ key: "k" });
    target.dispatchEvent(press);
    expect(ctx.log).toEqual(ran);
    expect(press.defaultPrevented).toBe(consumed);
  });
});
