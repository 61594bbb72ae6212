// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { installBackspaceGuard } from "./backspaceGuard";
import { blurActiveEditable, hasEditableAncestor, isEditableElement, isTypingTarget } from "./typing";

function mount(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.body.firstElementChild as HTMLElement;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("isEditableElement", () => {
  it.each([
    ['<div contenteditable="true"></div>', true],
    ['<div contenteditable=""></div>', true],
    ['<div contenteditable="false"></div>', false],
    ["<textarea></textarea>", true],
    ["<textarea readonly></textarea>", false],
    ["<textarea disabled></textarea>", false],
    ["<input>", true],
    ['<input type="">', true],
    ['<input type="TEXT">', true],
    ['<input type="search">', true],
    ['<input type="email">', true],
    ['<input type="password">', true],
    ['<input type="url">', true],
    ['<input type="tel">', true],
    ['<input type="number">', true],
    ['<input type="checkbox">', false],
    ['<input type="range">', false],
    ['<input type="button">', false],
    ["<input readonly>", false],
    ["<input disabled>", false],
    ["<button></button>", false],
    ["<div></div>", false],
  ])("%s → %s", (html, editable) => {
    expect(isEditableElement(mount(html))).toBe(editable);
  });
});

describe("hasEditableAncestor and isTypingTarget", () => {
  it("finds an editable ancestor and ignores what is not a page element", () => {
    mount('<div contenteditable="true"><p><span id="inner">x</span></p></div><button id="b"></button>');
    expect(hasEditableAncestor(document.getElementById("inner"))).toBe(true);
    expect(hasEditableAncestor(document.getElementById("b"))).toBe(false);
    expect(hasEditableAncestor(window)).toBe(false);
    expect(hasEditableAncestor(document)).toBe(false);
    expect(hasEditableAncestor(null)).toBe(false);
  });

  it("looks at the focused element as well as the target, and blurs only an editable focus", () => {
    mount('<input id="i"><button id="b"></button>');
    const input = document.getElementById("i") as HTMLInputElement;
    const button = document.getElementById("b") as HTMLButtonElement;
    expect(isTypingTarget()).toBe(false);
    expect(isTypingTarget(input)).toBe(true);

    button.focus();
    blurActiveEditable();
    expect(document.activeElement).toBe(button);

    input.focus();
    expect(isTypingTarget(button)).toBe(true);
    blurActiveEditable();
    expect(document.activeElement).not.toBe(input);
  });
});

describe("Backspace guard", () => {
  function press(target: EventTarget, init: KeyboardEventInit = {}): KeyboardEvent {
    const e = new KeyboardEvent("keydown", { key: "Backspace", bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(e);
    return e;
  }

  it.each([
    ["the page with nothing focused", "<div></div>", null, true],
    ["a text field", '<input id="t" value="abc">', "t", false],
    ["a text area", '<textarea id="t"></textarea>', "t", false],
    ["a content-editable block", '<div contenteditable="true"><span id="t">x</span></div>', "t", false],
    ["a read-only input", '<input id="t" readonly value="abc">', "t", true],
    ["a checkbox", '<input id="t" type="checkbox">', "t", true],
  ])("Backspace on %s: cancelled=%s", (_label, html, focusId, cancelled) => {
    mount(html);
    const remove = installBackspaceGuard();
    try {
      const target = focusId ? document.getElementById(focusId)! : document.body;
      if (target instanceof HTMLElement) target.focus();
      expect(press(target).defaultPrevented).toBe(cancelled);
    } finally {
      remove();
    }
  });

  it("leaves other keys alone and stops guarding once removed", () => {
    mount("<div></div>");
    const remove = installBackspaceGuard();
    expect(press(document.body, { key: "Delete" }).defaultPrevented).toBe(false);
    remove();
    expect(press(document.body).defaultPrevented).toBe(false);
  });

  it("lets Backspace through while the focus is in a field, whatever its target", () => {
    mount('<input id="t"><div id="d"></div>');
    const remove = installBackspaceGuard();
    (document.getElementById("t") as HTMLInputElement).focus();
    expect(press(document.getElementById("d")!).defaultPrevented).toBe(false);
    remove();
  });
});
