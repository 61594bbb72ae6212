import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clampDrag, INSPECTOR_POS_KEY, openingPosition, payloadText } from "./inspectorPosition";
import { WordJsonInspector } from "./WordJsonInspector";

beforeEach(() => {
  window.localStorage.clear();
  Object.assign(window, { innerWidth: 1000, innerHeight: 600 });
});
afterEach(() => vi.restoreAllMocks());

describe("inspector position", () => {
  it.each([
    ["nothing stored", null, { left: 536, top: 210 }],
    ["a text left", JSON.stringify({ left: "12", top: 40 }), { left: 536, top: 210 }],
    ["not JSON", "{", { left: 536, top: 210 }],
    ["a place in the window", JSON.stringify({ left: 100, top: 40 }), { left: 100, top: 40 }],
    ["a place from a wider screen comes back into view", JSON.stringify({ left: 3000, top: 40 }), { left: 544, top: 40 }],
  ])("%s", (_name, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(INSPECTOR_POS_KEY, stored);
    expect(openingPosition(window.localStorage)).toEqual(expected);
    // The whole panel fits: its right edge stays inside the window.
    expect(openingPosition(window.localStorage).left + 448).toBeLessThanOrEqual(1000);
  });

  it("a drag keeps 8 px inside the window, and pins at 8 when the window is too small", () => {
    expect(clampDrag({ left: -50, top: 900 }, { width: 380, height: 240 }, { width: 1000, height: 600 })).toEqual({ left: 8, top: 352 });
    expect(clampDrag({ left: 100, top: 100 }, { width: 380, height: 240 }, { width: 300, height: 200 })).toEqual({ left: 8, top: 8 });
  });

  it("writes a cyclic value as its plain text", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(payloadText(cyclic)).toBe("[object Object]");
    expect(payloadText({ a: 1 })).toBe('{\n  "a": 1\n}');
  });
});

describe("WordJsonInspector", () => {
  it("shows markup in word text as text", () => {
    render(<WordJsonInspector open onClose={() => {}} payload={{ words: [{ word: "<script>alert(1)</script>" }] }} />);
    const dialog = screen.getByRole("dialog", { name: "Selection · word JSON" });
    expect(dialog.querySelector("script")).toBeNull();
    expect(dialog.querySelector("pre")!.textContent).toContain('"word": "<script>alert(1)</script>"');
  });

  it("a drag by the title bar stores the clamped place, and the next opening reads it", () => {
    const view = render(<WordJsonInspector open onClose={() => {}} payload={1} />);
    const bar = screen.getByText("Selection · word JSON").parentElement!;
    fireEvent.pointerDown(bar, { button: 0, clientX: 600, clientY: 220, pointerId: 1 });
    fireEvent.pointerMove(bar, { clientX: -400, clientY: 230, pointerId: 1 });
    fireEvent.pointerUp(bar, { pointerId: 1 });
    expect(JSON.parse(window.localStorage.getItem(INSPECTOR_POS_KEY)!)).toEqual({ left: 8, top: 220 });
    view.rerender(<WordJsonInspector open={false} onClose={() => {}} payload={1} />);
    view.rerender(<WordJsonInspector open onClose={() => {}} payload={2} title="Another transcript" />);
    expect(screen.getByRole("dialog").style.left).toBe("8px");
  });

  it("copies the JSON, and says so when the clipboard refuses", async () => {
    const writeText = vi.fn().mockRejectedValue(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    document.execCommand = vi.fn(() => false);
    const onClose = vi.fn();
    render(<WordJsonInspector open onClose={onClose} payload={[1]} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(writeText).toHaveBeenCalledWith("[\n  1\n]");
    expect(screen.getByRole("alert").textContent).toBe("Copy failed: denied");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
