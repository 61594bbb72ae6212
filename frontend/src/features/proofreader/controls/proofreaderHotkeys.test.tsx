import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useKeyScope } from "@/shared/keyboard/keymap";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { ProofreaderHotkeys, type ProofreaderHotkeysProps } from "./ProofreaderHotkeys";

const WORDS = [
  { start: 1, end: 2 },
  { start: 3, end: 4 },
  { start: 5, end: 6 },
];

function Scope({ children }: { children: ReactNode }) {
  useKeyScope("proofreader");
  return <>{children}</>;
}

type Focus = "body" | "textarea" | "editor";

function setup(props: Partial<ProofreaderHotkeysProps> = {}, { duration = 10, at = 5 } = {}) {
  const store = createAudioSyncStore();
  store.actions.registerDuration(duration);
  store.actions.setTimeExternal(at, "test");
  render(
    <AudioSyncProvider store={store}>
      <Scope>
        <ProofreaderHotkeys words={WORDS} {...props} />
        <textarea data-testid="textarea" />
        <div data-testid="editor" contentEditable suppressContentEditableWarning>
          <span data-testid="editor-word">word</span>
        </div>
      </Scope>
    </AudioSyncProvider>,
  );
  const press = (init: KeyboardEventInit, focus: Focus = "body") => {
    const target = focus === "body" ? document.body : document.querySelector(`[data-testid="${focus === "editor" ? "editor-word" : "textarea"}"]`)!;
    if (focus === "textarea") (target as HTMLElement).focus();
    if (focus === "editor") (document.querySelector('[data-testid="editor"]') as HTMLElement).focus();
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => void target.dispatchEvent(event));
    return event.defaultPrevented;
  };
  return { store, press, state: () => store.getSnapshot() };
}

afterEach(() => vi.restoreAllMocks());

describe("ProofreaderHotkeys seeking", () => {
  it.each<[string, KeyboardEventInit, Focus, number, number, boolean]>([
    ["← outside text steps 2 s", { key: "ArrowLeft", code: "ArrowLeft" }, "body", 5, 3, true],
    ["Shift+→ steps 5 s", { key: "ArrowRight", code: "ArrowRight", shiftKey: true }, "body", 4, 9, true],
    ["Alt+→ steps 0.5 s", { key: "ArrowRight", code: "ArrowRight", altKey: true }, "body", 5, 5.5, true],
    ["Shift+Alt+→ steps 5 s (Shift wins)", { key: "ArrowRight", code: "ArrowRight", altKey: true, shiftKey: true }, "body", 1, 6, true],
    ["→ near the end stops at the duration", { key: "ArrowRight", code: "ArrowRight", shiftKey: true }, "body", 8, 10, true],
    ["← in a textarea moves the caret", { key: "ArrowLeft", code: "ArrowLeft" }, "textarea", 5, 5, false],
    ["Ctrl+← in a textarea seeks", { key: "ArrowLeft", code: "ArrowLeft", ctrlKey: true }, "textarea", 5, 3, true],
    ["→ in the editor moves the caret", { key: "ArrowRight", code: "ArrowRight" }, "editor", 5, 5, false],
    ["Cmd+→ in the editor seeks", { key: "ArrowRight", code: "ArrowRight", metaKey: true }, "editor", 5, 7, true],
    ["J goes back exactly 1 s", { key: "j", code: "KeyJ" }, "body", 5, 4, true],
    ["Shift+J goes back 1 s too", { key: "J", code: "KeyJ", shiftKey: true }, "body", 5, 4, true],
    ["J in the editor types", { key: "j", code: "KeyJ" }, "editor", 5, 5, false],
    ["J in a textarea types", { key: "j", code: "KeyJ" }, "textarea", 5, 5, false],
    ["> inside the last word jumps 5 s, clamped", { key: ">", code: "Period", shiftKey: true }, "body", 5.5, 10, true],
    ["> inside a word goes to the next start", { key: ">", code: "Period", shiftKey: true }, "body", 1.5, 3, true],
    ["< inside a word goes to the previous start", { key: "<", code: "Comma", shiftKey: true }, "body", 3.5, 1, true],
    ["< inside the first word jumps 5 s back", { key: "<", code: "Comma", shiftKey: true }, "body", 1.5, 0, true],
    ["< in a gap jumps 5 s back", { key: "<", code: "Comma", shiftKey: true }, "body", 8, 3, true],
    ["> in the editor types", { key: ">", code: "Period", shiftKey: true }, "editor", 1.5, 1.5, false],
    ["↓ before the first word goes to the second word", { key: "ArrowDown", code: "ArrowDown" }, "body", 0.5, 3, true],
    ["↑ goes to the previous word", { key: "ArrowUp", code: "ArrowUp" }, "body", 5.5, 3, true],
    ["↓ at the last word stays on it", { key: "ArrowDown", code: "ArrowDown" }, "body", 9, 5, true],
    ["↓ in the editor moves the caret", { key: "ArrowDown", code: "ArrowDown" }, "editor", 3.5, 3.5, false],
    ["Ctrl+↓ in the editor steps a word", { key: "ArrowDown", code: "ArrowDown", ctrlKey: true }, "editor", 3.5, 5, true],
    ["Ctrl+↓ outside text is left to the mixer's rate", { key: "ArrowDown", code: "ArrowDown", ctrlKey: true }, "body", 3.5, 3.5, false],
    ["Home goes to 0", { key: "Home", code: "Home" }, "body", 5, 0, true],
    ["End goes to the duration", { key: "End", code: "End" }, "body", 5, 10, true],
    ["Home in a textarea moves the caret", { key: "Home", code: "Home" }, "textarea", 5, 5, false],
  ])("%s", (_name, init, focus, at, expected, prevented) => {
    const s = setup({}, { at });
    expect(s.press(init, focus)).toBe(prevented);
    expect(s.state().currentTime).toBeCloseTo(expected, 9);
  });

  it("End with no known duration is consumed and goes nowhere; arrows with no words likewise", () => {
    const s = setup({ words: [] }, { duration: 0, at: 5 });
    expect(s.press({ key: "End", code: "End" })).toBe(true);
    expect(s.press({ key: "ArrowUp", code: "ArrowUp" })).toBe(true);
    expect(s.state().currentTime).toBe(5);
    // Without a duration the seek has no upper bound.
    s.press({ key: "ArrowRight", code: "ArrowRight", shiftKey: true });
    expect(s.state().currentTime).toBe(10);
  });

  it("ignores auto-repeated J but not repeated arrows", () => {
    const s = setup();
    expect(s.press({ key: "j", code: "KeyJ", repeat: true })).toBe(false);
    expect(s.state().currentTime).toBe(5);
    s.press({ key: "ArrowLeft", code: "ArrowLeft", repeat: true });
    expect(s.state().currentTime).toBe(3);
  });
});

describe("ProofreaderHotkeys toggles", () => {
  it.each<Focus>(["body", "textarea", "editor"])("Escape clears the selection without consuming the press (focus in %s)", (focus) => {
    const s = setup();
    act(() => s.store.actions.setSelection({ start: 1, end: 3 }, "test"));
    expect(s.press({ key: "Escape", code: "Escape" }, focus)).toBe(false);
    expect(s.state().selection).toBeNull();
  });

  it.each<Focus>(["body", "textarea", "editor"])("Cmd/Ctrl+Space, +P and +T work with the focus in %s", (focus) => {
    const trail = vi.fn();
    const timings = vi.fn();
    const s = setup({ onToggleListenTrail: trail, onToggleWordTimings: timings });
    expect(s.press({ key: " ", code: "Space", ctrlKey: true }, focus)).toBe(true);
    expect(s.state().isPlaying).toBe(true);
    expect(s.press({ key: " ", code: "Space", metaKey: true }, focus)).toBe(true);
    expect(s.state().isPlaying).toBe(false);
    // Prevented, so the print dialog never opens.
    expect(s.press({ key: "p", code: "KeyP", ctrlKey: true }, focus)).toBe(true);
    expect(s.press({ key: "t", code: "KeyT", metaKey: true }, focus)).toBe(true);
    expect([trail.mock.calls.length, timings.mock.calls.length]).toEqual([1, 1]);
  });

  it("K pauses and L plays", () => {
    const s = setup();
    s.press({ key: "l", code: "KeyL" });
    expect(s.state().isPlaying).toBe(true);
    s.press({ key: "K", code: "KeyK", shiftKey: true });
    expect(s.state().isPlaying).toBe(false);
  });

  it("leaves Cmd/Ctrl+P and +T to the browser without their callbacks", () => {
    const s = setup();
    expect(s.press({ key: "p", code: "KeyP", ctrlKey: true })).toBe(false);
    expect(s.press({ key: "t", code: "KeyT", ctrlKey: true })).toBe(false);
  });

  it("Cmd/Ctrl+Shift+J returns to the jump origin only when there is one", () => {
    const s = setup({}, { at: 2 });
    expect(s.press({ key: "J", code: "KeyJ", ctrlKey: true, shiftKey: true })).toBe(false);
    expect(s.state().currentTime).toBe(2);
    act(() => s.store.actions.seek(8, "test"));
    expect(s.press({ key: "J", code: "KeyJ", ctrlKey: true, shiftKey: true }, "editor")).toBe(true);
    expect(s.state().currentTime).toBe(2);
  });
});
