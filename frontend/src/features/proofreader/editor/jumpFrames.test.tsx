// A jump to a part of the transcript not shown before: which blocks are built in its frame and
// which later, the blocks left behind taken down a few per frame, the eased scroll reaching its
// block while heights change on the way, and the screen kept in place as blocks above it are built.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, renderHook } from "@testing-library/react";
import { useRef } from "react";
import { coverRange, leftBehind, nextRetiringFirst, usePreparedRange, useRetiringBlocks, type BlockRange } from "./followingRange";
import { childrenBetween, useScrollAnchor } from "./scrollAnchor";
import { scrollAnimating, smoothScrollIntoView } from "./scrolling";

const r = (first: number, last: number): BlockRange => ({ first, last });
const EMPTY = r(0, -1);

/** Animation frames run by hand, with a clock that moves 16 ms a frame. */
function manualFrames() {
  let queue = new Map<number, FrameRequestCallback>();
  let next = 1;
  let now = 0;
  vi.spyOn(performance, "now").mockImplementation(() => now);
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    queue.set(next, cb);
    return next++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => queue.delete(id));
  return {
    frame() {
      now += 16;
      const run = queue;
      queue = new Map();
      act(() => run.forEach((cb) => cb(now)));
    },
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("blocks built in the frame of a move", () => {
  it.each<[string, BlockRange, BlockRange, BlockRange, BlockRange]>([
    ["a far jump builds only the blocks near the screen", r(10, 78), r(82, 150), r(107, 125), r(107, 125)],
    ["a short scroll keeps what stays and adds what has to show", r(10, 78), r(12, 80), r(37, 55), r(12, 78)],
    ["what stayed but does not reach the screen is dropped", r(10, 40), r(30, 100), r(55, 75), r(55, 75)],
    ["what stayed next to the screen is kept", r(10, 54), r(30, 100), r(55, 75), r(30, 75)],
    ["the first measurement builds the blocks near the screen", EMPTY, r(-25, 44), r(0, 19), r(0, 19)],
    ["nothing to show yet leaves the whole target", r(3, 9), r(0, 29), EMPTY, r(0, 29)],
  ])("%s", (_name, current, target, must, expected) => {
    expect(coverRange(current, target, must)).toEqual(expected);
  });
});

describe("blocks left behind by a move", () => {
  it.each<[string, BlockRange, BlockRange, BlockRange]>([
    ["all of them after a far jump", r(10, 78), r(107, 125), r(10, 78)],
    ["the top after a scroll down", r(10, 78), r(30, 100), r(10, 29)],
    ["the bottom after a scroll up", r(30, 100), r(10, 78), r(79, 100)],
    ["none when the range grew", r(30, 40), r(20, 50), EMPTY],
    ["none from nothing", EMPTY, r(20, 50), EMPTY],
    ["all of them when nothing is rendered any more", r(3, 8), EMPTY, r(3, 8)],
  ])("%s", (_name, before, after, expected) => {
    expect(leftBehind(before, after)).toEqual(expected);
  });

  it("stay rendered with their editors after a far jump and go a few per frame, not while held", () => {
    const frames = manualFrames();
    let held = false;
    const { result, rerender } = renderHook(({ rendered, editors }) => useRetiringBlocks(rendered, editors, 12, 3, () => held), {
      initialProps: { rendered: r(10, 78), editors: r(35, 53) },
    });
    expect(result.current.blocks).toEqual(EMPTY);
    // The jump: the render that moves the range already holds what it left behind.
    rerender({ rendered: r(107, 125), editors: r(35, 53) });
    expect(result.current).toEqual({ blocks: r(10, 78), editors: r(35, 53) });
    // The editors' own range moving on later does not drop them either.
    rerender({ rendered: r(107, 125), editors: r(115, 116) });
    expect(result.current).toEqual({ blocks: r(10, 78), editors: r(35, 53) });
    held = true;
    frames.frame();
    frames.frame();
    expect(result.current.blocks).toEqual(r(10, 78));
    held = false;
    const seen: BlockRange[] = [];
    for (let i = 0; i < 20 && result.current.blocks.last >= result.current.blocks.first; i++) {
      frames.frame();
      seen.push(result.current.blocks);
    }
    // Twelve blocks a frame, but no more than three editors.
    expect(seen.slice(0, 4)).toEqual([r(22, 78), r(34, 78), r(38, 78), r(41, 78)]);
    expect(seen.at(-1)).toEqual(EMPTY);
    expect(result.current.editors).toEqual(EMPTY);
  });

  it.each<[string, BlockRange, BlockRange, number]>([
    ["twelve blocks without editors", r(10, 78), r(35, 53), 22],
    ["fewer when they hold more than three editors", r(30, 78), r(35, 53), 38],
    ["the whole step when three editors are in it", r(41, 78), r(35, 43), 53],
    ["past the end when the rest is short", r(70, 78), EMPTY, 82],
  ])("one frame's step: %s", (_name, blocks, editors, expected) => {
    expect(nextRetiringFirst({ blocks, editors }, 12, 3)).toBe(expected);
  });

  it("a short scroll drops the few blocks it leaves at once", () => {
    manualFrames();
    const { result, rerender } = renderHook(({ rendered }) => useRetiringBlocks(rendered, r(35, 53), 12, 3, () => false), {
      initialProps: { rendered: r(10, 78) },
    });
    rerender({ rendered: r(15, 83) });
    expect(result.current.blocks).toEqual(EMPTY);
  });
});

describe("the eased scroll to a block", () => {
  /** A scrolling box and a block in it whose place (px from the box's top) the test moves. */
  function scene(blockAt: number) {
    const box = document.createElement("div");
    box.style.overflowY = "auto";
    let scrollTop = 0;
    Object.defineProperty(box, "scrollTop", { get: () => scrollTop, set: (v: number) => (scrollTop = v) });
    Object.defineProperty(box, "scrollHeight", { value: 1_000_000 });
    Object.defineProperty(box, "clientHeight", { value: 800 });
    box.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
    const block = document.createElement("div");
    box.append(block);
    document.body.append(box);
    const s = { box, block, at: blockAt };
    block.getBoundingClientRect = () => ({ top: s.at - scrollTop }) as DOMRect;
    return s;
  }

  it("ends on the block when heights above it change on the way, keeping shifts made meanwhile", async () => {
    const frames = manualFrames();
    const s = scene(50_000);
    const done = smoothScrollIntoView(s.block, { topReservePx: 90, durationMs: 160 });
    // A far block: the scroll starts one screen short of it.
    expect(s.box.scrollTop).toBe(50_000 - 100 - 800);
    expect(scrollAnimating()).toBe(true);
    frames.frame();
    // Blocks built between the screen and the block: it moves down by 300 px.
    s.at += 300;
    frames.frame();
    // Blocks built above the screen, with the screen kept in place by scrolling the same amount.
    s.at += 120;
    s.box.scrollTop += 120;
    for (let i = 0; i < 12; i++) frames.frame();
    await done;
    expect(s.box.scrollTop).toBe(s.at - 100);
    expect(scrollAnimating()).toBe(false);
  });

  it("follows a block that is replaced on the way, and stops when it is gone", async () => {
    const frames = manualFrames();
    const s = scene(2000);
    let current: HTMLElement | null = s.block;
    const done = smoothScrollIntoView(() => current, { topReservePx: 90, durationMs: 160 });
    frames.frame();
    const built = document.createElement("div");
    s.box.append(built);
    built.getBoundingClientRect = () => ({ top: 2500 - s.box.scrollTop }) as DOMRect;
    current = built;
    for (let i = 0; i < 12; i++) frames.frame();
    await done;
    expect(s.box.scrollTop).toBe(2400);

    built.getBoundingClientRect = () => ({ top: 5000 - s.box.scrollTop }) as DOMRect;
    const again = smoothScrollIntoView(() => current, { topReservePx: 90, durationMs: 160 });
    expect(scrollAnimating()).toBe(true);
    current = null;
    frames.frame();
    await again;
    expect(scrollAnimating()).toBe(false);
  });

  it("waits for what it will show to be built, then starts from where that left its block", async () => {
    const frames = manualFrames();
    const s = scene(50_000);
    let built!: () => void;
    const prepare = vi.fn(() => new Promise<void>((resolve) => (built = resolve)));
    const done = smoothScrollIntoView(s.block, { topReservePx: 90, durationMs: 160, prepare });
    // From the screen it will start on (one short of the block) to the block's own screen.
    expect(prepare).toHaveBeenCalledWith(50_000 - 100 - 800, 50_000 - 100 + 800);
    expect(scrollAnimating()).toBe(true);
    frames.frame();
    frames.frame();
    expect(s.box.scrollTop).toBe(0);
    // The blocks built above it were taller than their placeholders.
    s.at += 250;
    built();
    await Promise.resolve();
    await Promise.resolve();
    expect(s.box.scrollTop).toBe(50_250 - 100 - 800);
    for (let i = 0; i < 12; i++) frames.frame();
    await done;
    expect(s.box.scrollTop).toBe(50_150);
    expect(scrollAnimating()).toBe(false);
  });

  it("does not scroll when cancelled while what it will show is built", async () => {
    manualFrames();
    const s = scene(50_000);
    const signal = { cancelled: false };
    const done = smoothScrollIntoView(s.block, { topReservePx: 90, durationMs: 160, signal, prepare: () => Promise.resolve() });
    signal.cancelled = true;
    await done;
    expect(s.box.scrollTop).toBe(0);
    expect(scrollAnimating()).toBe(false);
  });
});

describe("blocks built ahead of an eased scroll", () => {
  it("come a few per frame, resolve once all are built and stay until let go", async () => {
    const frames = manualFrames();
    let held = true;
    const { result } = renderHook(() => usePreparedRange(4, 12, () => held));
    let ready = false;
    act(() => void result.current.prepare(r(40, 51)).then(() => (ready = true)));
    expect(result.current.range).toEqual(r(43, 46));
    frames.frame();
    expect(result.current.range).toEqual(r(41, 48));
    frames.frame();
    expect(result.current.range).toEqual(r(40, 51));
    await act(async () => {});
    expect(ready).toBe(false);
    frames.frame();
    await act(async () => {});
    expect(ready).toBe(true);
    // Kept while the scroll runs.
    frames.frame();
    frames.frame();
    expect(result.current.range).toEqual(r(40, 51));
    held = false;
    frames.frame();
    expect(result.current.range).toEqual(EMPTY);
  });

  it.each<[string, number, BlockRange | null, number]>([
    ["a later call resolves the earlier one and takes its place", 12, r(200, 203), 0],
    ["a range too big to build in time is given up on after the last frame", 3, null, 3],
  ])("%s", async (_name, maxFrames, later, framesRun) => {
    const frames = manualFrames();
    const { result } = renderHook(() => usePreparedRange(4, maxFrames, () => true));
    let first = false;
    act(() => void result.current.prepare(r(0, 99)).then(() => (first = true)));
    if (later) act(() => void result.current.prepare(later));
    for (let i = 0; i < framesRun; i++) frames.frame();
    await act(async () => {});
    expect(first).toBe(true);
    if (later) expect(result.current.range).toEqual(later);
  });
});

describe("the blocks reaching into a stretch of the window", () => {
  const body = document.createElement("div");
  for (const top of [0, 100, 250, 400, 600]) {
    const el = document.createElement("div");
    el.getBoundingClientRect = () => ({ top: top - 300 }) as DOMRect;
    body.append(el);
  }
  it.each<[string, number, number, BlockRange]>([
    ["inside", -120, 150, r(1, 3)],
    ["from a block's top", -50, -40, r(2, 2)],
    ["above all of them", -900, -400, r(0, -1)],
    ["below all of them", 700, 900, r(4, 4)],
  ])("%s", (_name, top, bottom, expected) => {
    expect(childrenBetween(body, top, bottom)).toEqual(expected);
  });
});

describe("the screen kept in place as blocks above it are built", () => {
  /** Blocks of the given heights stacked in a body scrolled by `scroll` px; a block's top is
   *  worked out from the heights rendered (the page lays them out, jsdom does not). */
  function Surface({ heights, rendered, scroll }: { heights: number[]; rendered: BlockRange; scroll: { y: number } }) {
    const body = useRef<HTMLDivElement | null>(null);
    useScrollAnchor(body, rendered);
    let top = 0;
    return (
      <div
        ref={(el) => {
          body.current = el;
          if (el) el.getBoundingClientRect = () => ({ top: -scroll.y }) as DOMRect;
        }}
      >
        {heights.map((h, i) => {
          const at = top;
          top += h;
          const place = (el: HTMLDivElement | null) => {
            if (el) el.getBoundingClientRect = () => ({ top: Number(el.dataset.top) - scroll.y }) as DOMRect;
          };
          return <div key={i} data-top={at} ref={place} />;
        })}
      </div>
    );
  }

  beforeEach(() => {
    vi.stubGlobal("innerHeight", 900);
  });

  it.each<[string, number[], BlockRange, number[], BlockRange, number]>([
    ["blocks built above taller than estimated: the window follows them down", [100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100], r(6, 11), [160, 160, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100], r(0, 11), 120],
    ["blocks built below the screen move nothing", [100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100], r(0, 8), [100, 100, 100, 100, 100, 100, 100, 100, 100, 160, 160, 160], r(0, 11), 0],
    ["blocks dropped above, shorter as placeholders: the window follows them up", [100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100], r(0, 11), [80, 80, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100], r(2, 11), -40],
  ])("%s", (_name, before, renderedBefore, after, renderedAfter, scrolled) => {
    const scrollBy = vi.fn();
    vi.stubGlobal("scrollBy", scrollBy);
    const scroll = { y: 500 };
    const { rerender } = render(<Surface heights={before} rendered={renderedBefore} scroll={scroll} />);
    rerender(<Surface heights={after} rendered={renderedAfter} scroll={scroll} />);
    if (scrolled === 0) expect(scrollBy).not.toHaveBeenCalled();
    else expect(scrollBy).toHaveBeenCalledWith(0, scrolled);
  });

  it("leaves a render that changes no rendered block alone", () => {
    const scrollBy = vi.fn();
    vi.stubGlobal("scrollBy", scrollBy);
    const scroll = { y: 500 };
    const { rerender } = render(<Surface heights={[100, 100, 100, 100, 100, 100, 100, 100]} rendered={r(0, 7)} scroll={scroll} />);
    rerender(<Surface heights={[200, 100, 100, 100, 100, 100, 100, 100]} rendered={r(0, 7)} scroll={scroll} />);
    expect(scrollBy).not.toHaveBeenCalled();
  });
});
