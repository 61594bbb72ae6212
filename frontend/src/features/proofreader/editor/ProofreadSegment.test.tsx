import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import { $getRoot, $isElementNode, $isTextNode, type LexicalEditor } from "lexical";
import { ProofreadSegment, type ProofreadSegmentProps } from "./ProofreadSegment";
import { typeInto } from "./segmentTyping.testkit";
import { wordIndexAtOffset } from "./segmentContent";
import { WORD_STYLES, wordStyleFor, type WordStyleState } from "./wordStyles";
import { TYPING_HOLD_MS, type HeardMarks } from "./listenTrail";
import { HeardMarksContext } from "./useListenTrail";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, speaker: "A", tokenOrigin: "whisperx", ...extra });
const words = () => [w("see", 1, 1.5), w("you", 1.5, 2), w("tomorrow", 2, 3)];

function setup(over: Partial<ProofreadSegmentProps> = {}) {
  const props: ProofreadSegmentProps = {
    segmentKey: "k",
    words: words(),
    speaker: "A",
    rowStart: 1,
    rowEnd: 3,
    blockIndex: 0,
    onWordsChange: vi.fn(),
    currentTime: NaN,
    selection: null,
    isPlaying: false,
    play: vi.fn(),
    pause: vi.fn(),
    onEnterSplit: vi.fn(),
    ...over,
  };
  const view = render(<ProofreadSegment {...props} />);
  const ce = view.container.querySelector<HTMLElement>(".lex-segment-ce")!;
  const editor = (ce as unknown as { __lexicalEditor: LexicalEditor }).__lexicalEditor;
  return { props, view, ce, editor };
}


beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("segment editor", () => {
  it("shows one element per word and commits a typed change once, 400 ms later, touching only that word", () => {
    const { props, ce, editor } = setup();
    expect(ce.querySelectorAll("[data-lexical-text]")).toHaveLength(3);
    typeInto(ce, editor, 1, "yew ");
    act(() => void vi.advanceTimersByTime(399));
    expect(props.onWordsChange).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(props.onWordsChange).toHaveBeenCalledTimes(1);
    const next = (props.onWordsChange as ReturnType<typeof vi.fn>).mock.calls[0]![0] as WordJson[];
    expect(next.map((x) => [x.word, x.start, x.end, x.tokenOrigin])).toEqual([
      ["see", 1, 1.5, "whisperx"],
      ["yew", 1.5, 2, "user"],
      ["tomorrow", 2, 3, "whisperx"],
    ]);
    expect(next[0]).toBe(props.words[0]);
  });

  it("reports nothing for a doubled space", () => {
    const { props, ce, editor } = setup();
    typeInto(ce, editor, 0, "see  ");
    act(() => void vi.advanceTimersByTime(1000));
    expect(props.onWordsChange).not.toHaveBeenCalled();
  });

  it("commits a pending edit when the block goes away before the delay", () => {
    const { props, ce, editor, view } = setup();
    typeInto(ce, editor, 2, "today");
    view.unmount();
    expect(props.onWordsChange).toHaveBeenCalledTimes(1);
    expect((props.onWordsChange as ReturnType<typeof vi.fn>).mock.calls[0]![0].map((x: WordJson) => x.word)).toEqual(["see", "you", "today"]);
  });

  it("Enter splits at the caret and cancels the pending commit", () => {
    const { props, ce, editor } = setup();
    typeInto(ce, editor, 2, "tom");
    fireEvent.keyDown(ce, { key: "Enter" });
    expect(props.onEnterSplit).toHaveBeenCalledWith({ caretCharOffset: 11, bodyText: "see you tom" });
    act(() => void vi.advanceTimersByTime(1000));
    expect(props.onWordsChange).not.toHaveBeenCalled();
  });

  it("swallows Backspace at the very start of the block", () => {
    const { ce, editor } = setup();
    fireEvent.focusIn(ce);
    act(() => editor.update(() => $getRoot().selectStart(), { discrete: true }));
    const e = new KeyboardEvent("keydown", { key: "Backspace", bubbles: true, cancelable: true });
    ce.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
  });

  it("toggles playback on two Spaces within 380 ms, types a space otherwise", () => {
    const play = vi.fn();
    const { ce } = setup({ doubleSpacePlayPause: true, play });
    fireEvent.focusIn(ce);
    const space = () => {
      const e = new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true });
      ce.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(space()).toBe(false);
    vi.advanceTimersByTime(300);
    expect(space()).toBe(true);
    expect(play).toHaveBeenCalledWith("double-space-segment");
    vi.advanceTimersByTime(500);
    expect(space()).toBe(false);
    vi.advanceTimersByTime(500);
    expect(space()).toBe(false);
    expect(play).toHaveBeenCalledTimes(1);
  });

  it("marks exactly the word under the playhead", () => {
    const { ce, view, props } = setup({ currentTime: 1.7 });
    const marked = ce.querySelectorAll('[data-proofreader-active-word="1"]');
    expect(marked).toHaveLength(1);
    expect(marked[0]!.textContent).toBe("you ");
    expect(marked[0]!.getAttribute("style")).toBe(WORD_STYLES.playhead);
    view.rerender(<ProofreadSegment {...props} currentTime={2.5} />);
    expect([...ce.querySelectorAll('[data-proofreader-active-word="1"]')].map((e) => e.textContent)).toEqual(["tomorrow"]);
  });
});

describe("the word under a moving playhead", () => {
  /** A playhead source the test moves; each move is a tick. */
  function playheadAt(time: number) {
    const listeners = new Set<() => void>();
    let t = time;
    return {
      source: { get: () => t, subscribe: (on: () => void) => (listeners.add(on), () => void listeners.delete(on)) },
      tick(next: number) {
        t = next;
        act(() => listeners.forEach((on) => on()));
      },
    };
  }
  const markedText = (ce: HTMLElement) => [...ce.querySelectorAll('[data-proofreader-active-word="1"]')].map((e) => e.textContent);

  beforeEach(() => {
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });

  // The playhead moves from "see" to "you" at 0 ms; keys come every `keyEvery` ms from -10 ms
  // until `keysUntil`; ticks come every 16 ms. When does the mark follow?
  it.each([
    { why: "no key: at the tick", keyEvery: 0, keysUntil: -Infinity, movedBy: 0 },
    { why: "a key just before: once the key's frames are past", keyEvery: 1000, keysUntil: 0, movedBy: 48 },
    { why: "keys all along: at the longest wait", keyEvery: 20, keysUntil: 1000, movedBy: 256 },
  ])("$why", ({ keyEvery, keysUntil, movedBy }) => {
    const playhead = playheadAt(1.2);
    const { ce } = setup({ playhead: playhead.source });
    expect(markedText(ce)).toEqual(["see "]);
    const start = performance.now();
    const elapsed = () => performance.now() - start;
    let nextKey = keyEvery > 0 ? -10 : Infinity;
    let movedAt: number | null = null;
    for (let ms = -10; ms <= 400 && movedAt === null; ms += 2) {
      vi.advanceTimersByTime(ms === -10 ? 0 : 2);
      if (ms >= nextKey && ms <= keysUntil) {
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
        nextKey += keyEvery;
      }
      if (ms >= 0 && ms % 16 === 0) playhead.tick(1.7);
      if (markedText(ce)[0] === "you ") movedAt = Math.round(elapsed()) - 10;
    }
    expect(movedAt).not.toBeNull();
    expect(movedAt!).toBeLessThanOrEqual(movedBy);
    expect(movedAt!).toBeGreaterThanOrEqual(movedBy - 16);
  });

  it("follows a move made just after a key once playback stops (no tick comes)", () => {
    const playhead = playheadAt(1.2);
    const { ce } = setup({ playhead: playhead.source });
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    playhead.tick(1.7);
    expect(markedText(ce)).toEqual(["see "]);
    act(() => void vi.advanceTimersByTime(60));
    expect(markedText(ce)).toEqual(["you "]);
  });
});

describe("heard words whose marks are not on the list yet", () => {
  /** Marks gathered by a trail: the ends in `pending`; `pass` reports a stretch the trail passed. */
  function gathered() {
    const pending = new Set<number>();
    let onHeard: ((from: number, to: number) => void) | null = null;
    const marks: HeardMarks = { isPending: (x) => x.confirmed !== true && pending.has(x.end), watch: (f) => ((onHeard = f), () => void (onHeard = null)) };
    const pass = (from: number, to: number) => {
      for (const x of words()) if (x.end > from && x.end <= to) pending.add(x.end);
      act(() => onHeard?.(from, to));
    };
    return { marks, pass };
  }
  const styles = (ce: HTMLElement) => [...ce.querySelectorAll("[data-lexical-text]")].map((e) => e.getAttribute("style") ?? WORD_STYLES.plain);

  it.each<[string, boolean, [number, number][], string[]]>([
    ["the words the trail passed show heard, one step at a time", true, [[1, 1.6], [1.6, 2.1]], [WORD_STYLES.heard, WORD_STYLES.heard, WORD_STYLES.plain]],
    ["a step past no word of the block changes nothing", true, [[5, 6]], [WORD_STYLES.plain, WORD_STYLES.plain, WORD_STYLES.plain]],
    ["with the trail off nothing shows heard", false, [[1, 3]], [WORD_STYLES.plain, WORD_STYLES.plain, WORD_STYLES.plain]],
  ])("%s", (_n, trailOn, steps, expected) => {
    // Well after any key of an earlier test.
    vi.advanceTimersByTime(TYPING_HOLD_MS + 1);
    const { marks, pass } = gathered();
    const view = render(
      <HeardMarksContext.Provider value={marks}>
        <ProofreadSegment segmentKey="k" words={words()} speaker="A" rowStart={1} rowEnd={3} blockIndex={0} onWordsChange={vi.fn()} currentTime={NaN} selection={null} isPlaying play={vi.fn()} pause={vi.fn()} onEnterSplit={vi.fn()} listenTrailEnabled={trailOn} />
      </HeardMarksContext.Provider>,
    );
    const ce = view.container.querySelector<HTMLElement>(".lex-segment-ce")!;
    for (const [from, to] of steps) pass(from, to);
    expect(styles(ce)).toEqual(expected);
  });
});

describe("word styles and clicks", () => {
  const base: WordStyleState = { currentTime: NaN, seekFlashOn: false, hasTextSelection: false, jumpOriginTime: null, listenTrailEnabled: true, selection: null };
  const word = w("x", 1, 2, { confirmed: true });
  it.each<[string, Partial<WordStyleState>, WordJson, string]>([
    ["playhead with flash", { currentTime: 1.5, seekFlashOn: true }, word, WORD_STYLES.flash],
    ["heard word under the playhead", { currentTime: 1.5 }, word, WORD_STYLES.playhead],
    ["playhead during a text selection", { currentTime: 1.5, hasTextSelection: true, listenTrailEnabled: false }, w("x", 1, 2), WORD_STYLES.plain],
    ["jump origin", { jumpOriginTime: 1.2 }, w("x", 1, 2), WORD_STYLES.jumpOrigin],
    ["heard word inside the selection", { selection: { start: 0, end: 5 } }, word, WORD_STYLES.heard],
    ["heard but trail off, in the selection", { listenTrailEnabled: false, selection: { start: -1, end: 1.01 } }, word, WORD_STYLES.selected],
    ["zero-length selection", { selection: { start: 1, end: 1 } }, w("x", 1, 2), WORD_STYLES.plain],
    ["heard, its mark not on the list yet", { heardPending: () => true }, w("x", 1, 2), WORD_STYLES.heard],
    ["heard, its mark not on the list yet, trail off", { heardPending: () => true, listenTrailEnabled: false }, w("x", 1, 2), WORD_STYLES.plain],
    ["heard, its mark not on the list yet, under the playhead", { heardPending: () => true, currentTime: 1.5 }, w("x", 1, 2), WORD_STYLES.playhead],
  ])("%s", (_n, s, wd, style) => {
    expect(wordStyleFor(wd, { ...base, ...s })).toBe(style);
  });

  it.each([
    [0, 0],
    [1, 0],
    [3, 1],
    [5, 1],
    [7, 2],
    [8, 0],
    [9, 2],
    [17, 2],
    [20, 2],
  ])("a click at offset %i picks word %i", (offset, index) => {
    // A double space lies between the second and third word.
    expect(wordIndexAtOffset("see you  tomorrow", offset)).toBe(index);
  });
});
