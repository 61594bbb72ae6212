import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Logo, type LogoSize } from "./Logo";
import { Splash } from "./Splash";
import { splashEase, splashGreys, splashProgress } from "./splashColours";

describe("start screen colours", () => {
  it.each([
    // elapsed ms, progress, background grey, text grey
    [0, 0, 255, 0],
    [600, 0.5 ** 0.6, 88, 192],
    [1200, 1, 42, 250],
    [5000, 1, 42, 250],
  ])("at %i ms: progress %f, background %i, text %i", (ms, p, background, text) => {
    expect(splashProgress(ms)).toBeCloseTo(p, 10);
    expect(splashGreys(splashProgress(ms))).toEqual({ background, text });
  });

  it("is past the middle of the fade at 600 ms", () => {
    expect(splashProgress(600)).toBeCloseTo(0.66, 2);
    expect(splashEase(splashProgress(600))).toBeCloseTo(0.77, 2);
    expect(splashEase(0.25)).toBeCloseTo(0.125, 10);
  });
});

describe("Splash", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it("fades for 1200 ms, then finishes once", () => {
    const onFinish = vi.fn();
    render(<Splash onFinish={onFinish} />);
    expect(screen.getByText("QEB-II")).toBeTruthy();
    advance(1100);
    expect(onFinish).not.toHaveBeenCalled();
    advance(200);
    expect(onFinish).toHaveBeenCalledTimes(1);
    advance(1000);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onFinish).toHaveBeenCalledTimes(1);
  });

  it("Escape skips it once, and cancels the animation", () => {
    const onFinish = vi.fn();
    render(<Splash onFinish={onFinish} />);
    advance(100);
    const first = fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(first).toBe(false); // default prevented
    expect(onFinish).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("splash").style.backgroundColor).toBe("rgb(42, 42, 42)");
    advance(2000);
    expect(onFinish).toHaveBeenCalledTimes(1);
  });

  it("ends on time even when the web view runs no animation frame", () => {
    vi.stubGlobal("requestAnimationFrame", () => 1);
    vi.stubGlobal("cancelAnimationFrame", () => {});
    try {
      const onFinish = vi.fn();
      render(<Splash onFinish={onFinish} />);
      advance(1199);
      expect(onFinish).not.toHaveBeenCalled();
      advance(1);
      expect(onFinish).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("unmounted early, it never finishes", () => {
    const onFinish = vi.fn();
    const { unmount } = render(<Splash onFinish={onFinish} />);
    advance(300);
    unmount();
    advance(2000);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onFinish).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("Logo", () => {
  it.each([
    ["tiny", "text-base", "tracking-[0.16em]", "h-1"],
    ["default", "text-4xl", "tracking-[0.2em]", "h-1.5"],
    ["large", "text-6xl", "tracking-[0.22em]", "h-2"],
    ["superlarge", "text-8xl", "tracking-[0.24em]", "h-2.5"],
  ] as const)("%s letters use %s and %s over a %s bar", (size: LogoSize, letter, tracking, bar) => {
    render(<Logo size={size} className="extra" />);
    const logo = screen.getByRole("img", { name: "QEB" });
    expect(logo.className).toContain("extra");
    const letters = logo.querySelectorAll("span.uppercase");
    expect([...letters].map((l) => l.textContent)).toEqual(["q", "e", "b"]);
    expect(letters[0]!.className).toContain(letter);
    expect(letters[0]!.className).toContain(tracking);
    expect(screen.getByTestId("logo-bars").className).toContain(bar);
  });

  it("can leave the bars out", () => {
    render(<Logo showBars={false} />);
    expect(screen.queryByTestId("logo-bars")).toBeNull();
  });
});
