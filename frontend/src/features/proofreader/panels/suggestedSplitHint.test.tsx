import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useKeyScope } from "@/shared/keyboard/keymap";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { SuggestedSplitHint } from "./SuggestedSplitHint";

describe("SuggestedSplitHint", () => {
  const SEGMENTS = [{ start: 0 }, { start: 12 }, { start: 30 }];

  function setup(at: number) {
    const store = createAudioSyncStore();
    store.actions.setTimeExternal(at, "test");
    const onSplitAt = vi.fn();
    function Host() {
      useKeyScope("proofreader");
      return <SuggestedSplitHint speakerSegments={SEGMENTS} onSplitAt={onSplitAt} />;
    }
    render(
      <AudioSyncProvider store={store}>
        <Host />
        <input data-testid="field" />
        <div data-testid="editor" contentEditable suppressContentEditableWarning />
      </AudioSyncProvider>,
    );
    const ctrlS = (testId: string, init: KeyboardEventInit = {}) => {
      const e = new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true, ...init });
      act(() => void screen.getByTestId(testId).dispatchEvent(e));
      return e.defaultPrevented;
    };
    return { store, onSplitAt, ctrlS };
  }

  it.each([
    [5, "0:12"],
    [12, null],
    [25, "0:30"],
  ])("with the playhead at %s s suggests %s", (at, shown) => {
    setup(at);
    const box = document.querySelector("[data-suggested-split]");
    expect(box ? box.querySelector("strong")!.textContent : null).toBe(shown);
  });

  it("Ctrl+S splits from the editor but not from an input, and Cmd+S or Shift is left alone", () => {
    const s = setup(5);
    expect(s.ctrlS("field")).toBe(false);
    expect(s.ctrlS("editor", { key: "S", shiftKey: true })).toBe(false);
    expect(s.ctrlS("editor", { ctrlKey: false, metaKey: true })).toBe(false);
    expect(s.onSplitAt).not.toHaveBeenCalled();
    expect(s.ctrlS("editor")).toBe(true);
    expect(s.onSplitAt).toHaveBeenCalledWith(12);
    expect(s.store.getSnapshot().currentTime).toBe(12);
  });

  it("never suggests the first segment's start", () => {
    const store = createAudioSyncStore();
    render(
      <AudioSyncProvider store={store}>
        <SuggestedSplitHint speakerSegments={[{ start: 4 }, { start: 8 }]} onSplitAt={() => {}} />
      </AudioSyncProvider>,
    );
    expect(document.querySelector("[data-suggested-split] strong")!.textContent).toBe("0:08");
  });

  it("without a suggestion Ctrl+S stays with the browser", () => {
    const s = setup(12);
    expect(s.ctrlS("editor")).toBe(false);
  });
});
