import { describe, expect, it } from "vitest";
import { type ActionKeys, ActionRegistry, type AnyAction, keyConflicts, offerActions } from "./registry";

const action = (id: string, keys?: Partial<ActionKeys>, owner = "test"): AnyAction => ({
  id,
  owner,
  label: id,
  keys: keys && { label: id, combos: [], scope: "proofreader", ...keys },
});

describe("one owner per key and scope", () => {
  it.each([
    ["the same press in the same scope", [action("a", { combos: ["Mod+k"] }), action("b", { combos: ["Mod+k"] })], ["Mod+k (proofreader): a, b"]],
    ["the same press spelled otherwise", [action("a", { combos: ["Mod+Shift+L"] }), action("b", { combos: ["Shift+Mod+l"] })], ["Mod+Shift+l (proofreader): a, b"]],
    ["a letter named by its key and by its physical key", [action("a", { combos: ["Mod+code:KeyP"] }), action("b", { combos: ["Mod+p"] })], ["Mod+p (proofreader): a, b"]],
    ["Space named both ways", [action("a", { combos: ["Mod+code:Space"] }), action("b", { combos: ["Mod+ "] })], ["Mod+space (proofreader): a, b"]],
    ["the same press in two scopes", [action("a", { combos: ["Escape"] }), action("b", { combos: ["Escape"], scope: "global" })], []],
    ["a passive listener beside the owner", [action("a", { combos: ["Escape"] }), action("b", { combos: ["Escape"], passive: true })], []],
    ["two passive listeners", [action("a", { combos: ["Escape"], passive: true }), action("b", { combos: ["Escape"], passive: true })], []],
    ["one action naming a press twice", [action("a", { combos: ["k", "K"] })], []],
    ["with and without a modifier", [action("a", { combos: ["k"] }), action("b", { combos: ["Shift+k"] })], []],
    ["one only while typing, one only outside text", [action("a", { combos: ["Mod+ArrowUp"], onlyWhileTyping: true }), action("b", { combos: ["Mod+ArrowUp"] })], []],
    ["one only while typing, one in and outside text", [action("a", { combos: ["Mod+ArrowUp"], onlyWhileTyping: true }), action("b", { combos: ["Mod+ArrowUp"], allowWhileTyping: true })], ["Mod+arrowup (proofreader) while typing: a, b"]],
    ["two in and outside text, said once", [action("a", { combos: ["Mod+k"], allowWhileTyping: true }), action("b", { combos: ["Mod+k"], allowWhileTyping: true })], ["Mod+k (proofreader): a, b"]],
    ["three owners", [action("a", { combos: ["j"] }), action("b", { combos: ["j"] }), action("c", { combos: ["j"] })], ["j (proofreader): a, b, c"]],
  ])("%s", (_name, defs, conflicts) => {
    expect(keyConflicts(defs)).toEqual(conflicts);
  });

  it("refuses a clash whole, and an id taken by another owner, keeping what it had", () => {
    const registry = new ActionRegistry();
    registry.register([action("play", { combos: ["Mod+code:Space"] })]);
    expect(() => registry.register([action("note", { combos: ["x"] }), action("toggle", { combos: ["Mod+code:Space"] })])).toThrow(
      "Keys with more than one owner: Mod+space (proofreader): play, toggle",
    );
    expect(() => registry.register([action("play", undefined, "someone else")])).toThrow('Action "play" is defined by test and someone else');
    expect(registry.all().map((d) => d.id)).toEqual(["play"]);
    // The owner may define it again (a module loaded anew); the new keys count.
    registry.register([action("play", { combos: ["p"] }), action("toggle", { combos: ["Mod+code:Space"] })]);
    expect(registry.get("play")?.keys?.combos).toEqual(["p"]);
  });
});

describe("offering actions", () => {
  interface Ctx {
    on: boolean;
    busy?: boolean;
  }
  const defs: AnyAction[] = [
    { id: "plain", owner: "t", label: "Plain", run: () => {} },
    { id: "label", owner: "t", label: (c: Ctx) => (c.on ? "Hide" : "Show"), run: () => {} },
    { id: "unavailable", owner: "t", label: "Never", isAvailable: (c: Ctx) => c.on, run: () => {} },
    { id: "greyed", owner: "t", label: "Greyed", isEnabled: (c: Ctx) => c.on, disabledHint: "Turn it on first", run: () => {} },
    { id: "busy", owner: "t", label: "Busy", isBusy: (c: Ctx) => c.busy === true, disabledHint: "not while busy", run: () => {} },
    { id: "keys only", owner: "t", label: "No run" },
  ];

  it.each([
    [{ on: false }, [["plain", "Plain", false, undefined], ["label", "Show", false, undefined], ["greyed", "Greyed", true, "Turn it on first"], ["busy", "Busy", false, undefined]]],
    [{ on: true, busy: true }, [["plain", "Plain", false, undefined], ["label", "Hide", false, undefined], ["unavailable", "Never", false, undefined], ["greyed", "Greyed", false, undefined], ["busy", "Busy", true, undefined]]],
  ])("with %o", (ctx, shown) => {
    expect(offerActions(defs, ctx, "palette").map((a) => [a.id, a.label, a.disabled, a.hint])).toEqual(shown);
  });

  it("runs with the context and says where from", () => {
    const seen: unknown[] = [];
    const [offered] = offerActions([{ id: "a", owner: "t", label: "A", run: (c: Ctx, how) => void seen.push(c.on, how.source) }], { on: true }, "menu");
    offered!.run();
    expect(seen).toEqual([true, "menu"]);
  });
});
