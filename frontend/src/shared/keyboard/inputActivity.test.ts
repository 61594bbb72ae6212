// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { createInputActivity, shouldYieldToInput } from "./inputActivity";

describe("yielding a heavy step to a key just pressed", () => {
  it.each([
    { why: "no key yet", now: 1000, key: Number.NEGATIVE_INFINITY, due: 1000, wait: false },
    { why: "a key in this frame", now: 1000, key: 995, due: 990, wait: true },
    { why: "a key just inside the hold", now: 1000, key: 951, due: 900, wait: true },
    { why: "a key the hold has passed", now: 1000, key: 950, due: 900, wait: false },
    { why: "keys all along, the step at its limit", now: 1000, key: 999, due: 750, wait: false },
    { why: "keys all along, the step just short of its limit", now: 1000, key: 999, due: 751, wait: true },
  ])("$why: waits $wait", ({ now, key, due, wait }) => {
    expect(shouldYieldToInput(now, key, due)).toBe(wait);
  });

  it("notes keys and typed input in the capture phase, even those a handler stops", () => {
    let clock = 0;
    const root = document.createElement("div");
    const editor = document.createElement("div");
    root.append(editor);
    editor.addEventListener("keydown", (e) => e.stopPropagation());
    const activity = createInputActivity(root, () => clock);
    activity.watch();
    activity.watch();
    expect(activity.lastInputAt()).toBe(Number.NEGATIVE_INFINITY);
    clock = 100;
    editor.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
    expect(activity.lastInputAt()).toBe(100);
    clock = 140;
    expect(activity.shouldYield(120)).toBe(true);
    clock = 200;
    editor.dispatchEvent(new InputEvent("beforeinput", { bubbles: true }));
    expect(activity.lastInputAt()).toBe(200);
    clock = 260;
    expect(activity.shouldYield(200)).toBe(false);
  });
});
