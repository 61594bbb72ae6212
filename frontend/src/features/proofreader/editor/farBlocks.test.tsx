// What the surface keeps of the blocks the view has left: after a scroll far away they stand as
// spacers of the height they were measured at (nothing below them moves), their editors gone;
// the block being typed in stays with its editor and its typed text wherever the view goes, and
// every block shows its words again, edits included, when the view comes back.
import { useState } from "react";
import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import type { LexicalEditor } from "lexical";
import { AudioSyncProvider } from "@/features/playback/audioSync";
import { paragraphsFromWords } from "./blocks";
import { COMMIT_DELAY_MS } from "./segmentSession";
import { typeInto } from "./segmentTyping.testkit";
import { SyncedTranscriptEditor } from "./SyncedTranscriptEditor";

const BLOCK_PX = 100;
const BLOCKS = 200;

// Two words per block (speakers alternate every two words).
const hearing = (): WordJson[] =>
  Array.from({ length: BLOCKS * 2 }, (_, i) => ({ word: `w${i}`, start: i, end: i + 0.5, speaker: `S${Math.floor(i / 2) % 2}` }));

function Page({ initial, saved }: { initial: WordJson[]; saved: (words: WordJson[]) => void }) {
  const [words, setWords] = useState(initial);
  return (
    <AudioSyncProvider>
      <SyncedTranscriptEditor
        words={words}
        setLocalWords={(next) => {
          setWords(next);
          saved(next);
        }}
        speakerParagraphs={paragraphsFromWords(words)}
      />
    </AudioSyncProvider>
  );
}

/** Lays blocks out BLOCK_PX apart under a window scrolled by `scroll.y` (jsdom lays nothing
 *  out), and runs animation frames by hand. */
function layout() {
  const scroll = { y: 0 };
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const body = this.classList.contains("proofreader-unified-transcript-body");
    const index = Number(this.dataset.proofreaderBlockIndex ?? 0);
    const top = (body ? 0 : index * BLOCK_PX) - scroll.y;
    const height = body ? BLOCKS * BLOCK_PX : BLOCK_PX;
    return { top, bottom: top + height, height, left: 0, right: 800, width: 800, x: 0, y: top, toJSON: () => ({}) };
  });
  let queue = new Map<number, FrameRequestCallback>();
  let next = 1;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    queue.set(next, cb);
    return next++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => queue.delete(id));
  const frames = (n: number) => {
    for (let i = 0; i < n; i++) {
      const run = queue;
      queue = new Map();
      act(() => {
        run.forEach((cb) => cb(performance.now()));
        vi.advanceTimersByTime(1);
      });
    }
  };
  const scrollTo = (y: number) => {
    scroll.y = y;
    act(() => void window.dispatchEvent(new Event("scroll")));
    frames(60);
  };
  return { frames, scrollTo };
}

function mount() {
  const saved = vi.fn();
  const view = render(<Page initial={hearing()} saved={saved} />);
  const block = (i: number) => view.container.querySelector<HTMLElement>(`.proofreader-unified-transcript-body > [data-proofreader-block-index="${i}"]`)!;
  const editorOf = (i: number) => {
    const ce = block(i).querySelector<HTMLElement>(".lex-segment-ce[contenteditable]");
    return ce ? { ce, editor: (ce as unknown as { __lexicalEditor: LexicalEditor }).__lexicalEditor } : null;
  };
  /** The blocks rendered (not spacers), or only those with an editor. */
  const renderedIndices = (withEditor = false) =>
    [...view.container.querySelectorAll<HTMLElement>(".proofreader-unified-transcript-body > [data-proofreader-block-index]")]
      .filter((el) => !el.hasAttribute("data-spacer") && (!withEditor || el.querySelector("[contenteditable]")))
      .map((el) => Number(el.dataset.proofreaderBlockIndex));
  return { view, saved, block, editorOf, renderedIndices };
}


beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("blocks the view has left", () => {
  it("go back to spacers of their measured height and show their words again on the way back", () => {
    const { frames, scrollTo } = layout();
    const m = mount();
    frames(60);
    expect(m.editorOf(2)).not.toBeNull();

    scrollTo(150 * BLOCK_PX);
    const spacer = m.block(2);
    expect(spacer.hasAttribute("data-spacer")).toBe(true);
    // The measured height, not the estimate of a two-word block (about 67 px).
    expect(spacer.style.height).toBe(`${BLOCK_PX}px`);
    expect(m.editorOf(2)).toBeNull();
    // Of the stretch left behind nothing stays rendered; editors only near the screen.
    expect(m.renderedIndices().filter((i) => i < 100)).toEqual([]);
    expect(m.renderedIndices(true).every((i) => i >= 140 && i <= 170)).toBe(true);
    expect(m.editorOf(150)).not.toBeNull();

    scrollTo(0);
    expect(m.editorOf(2)!.ce.textContent).toBe("w4 w5");
    expect(m.block(150).hasAttribute("data-spacer")).toBe(true);
  });

  it("the block being typed in keeps its editor and its text while the view is far, and the edit lands", () => {
    const { frames, scrollTo } = layout();
    const m = mount();
    frames(60);
    const target = m.editorOf(3)!;
    typeInto(target.ce, target.editor, 1, "typed");
    // Far away before the commit's pause has passed: the block and its edit stay.
    scrollTo(150 * BLOCK_PX);
    expect(m.block(3).hasAttribute("data-spacer")).toBe(false);
    expect(m.editorOf(3)!.ce.textContent).toBe("w6 typed");
    expect(m.saved).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(COMMIT_DELAY_MS));
    expect(m.saved).toHaveBeenCalledTimes(1);
    expect(m.saved.mock.calls[0]![0].slice(6, 8).map((w: WordJson) => w.word)).toEqual(["w6", "typed"]);

    // Once the focus has gone elsewhere, the block goes back to a spacer and comes back edited.
    act(() => {
      m.editorOf(3)!.ce.blur();
      fireEvent.focusOut(m.editorOf(3)!.ce);
      vi.advanceTimersByTime(10);
    });
    frames(60);
    expect(m.block(3).hasAttribute("data-spacer")).toBe(true);
    scrollTo(0);
    expect(m.editorOf(3)!.ce.textContent).toBe("w6 typed");
    expect(m.saved).toHaveBeenCalledTimes(1);
  });
});
