import { act, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { useKeyScope } from "@/shared/keyboard/keymap";
import { LaserPointer } from "./LaserPointer";

afterEach(() => vi.restoreAllMocks());

function setup(startOn = false) {
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
  const changes: boolean[] = [];
  function Host() {
    useKeyScope("proofreader");
    const [on, setOn] = useState(startOn);
    return (
      <LaserPointer
        enabled={on}
        onEnabledChange={(next) => {
          changes.push(next);
          setOn(next);
        }}
      />
    );
  }
  render(<Host />);
  const marker = () => document.querySelector<HTMLElement>("[data-laser-marker]");
  const press = (init: KeyboardEventInit) => {
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    act(() => void document.body.dispatchEvent(e));
    return e.defaultPrevented;
  };
  const runFrames = () => act(() => frames.splice(0).forEach((f) => f(0)));
  return { frames, changes, marker, press, runFrames };
}

it("starts at the window's centre and moves once per frame, to the last position", () => {
  const s = setup(true);
  expect([s.marker()!.style.left, s.marker()!.style.top]).toEqual([`${window.innerWidth / 2}px`, `${window.innerHeight / 2}px`]);
  act(() => {
    for (let i = 1; i <= 30; i++) window.dispatchEvent(new MouseEvent("mousemove", { clientX: i, clientY: i * 2 }));
  });
  expect(s.frames).toHaveLength(1);
  s.runFrames();
  expect([s.marker()!.style.left, s.marker()!.style.top]).toEqual(["30px", "60px"]);
});

it.each([
  ["Ctrl+Shift+L", { key: "L", ctrlKey: true, shiftKey: true }],
  ["Cmd+Shift+L", { key: "L", metaKey: true, shiftKey: true }],
  ["Ctrl+Shift+L with Caps Lock", { key: "l", ctrlKey: true, shiftKey: true }],
])("%s toggles", (_name, init) => {
  const s = setup();
  expect(s.press(init)).toBe(true);
  expect(s.marker()).not.toBeNull();
  s.press(init);
  expect(s.changes).toEqual([true, false]);
});

it("Escape turns it off only while it is on", () => {
  const s = setup();
  expect(s.press({ key: "Escape" })).toBe(false);
  expect(s.changes).toEqual([]);
  s.press({ key: "L", ctrlKey: true, shiftKey: true });
  expect(s.press({ key: "Escape" })).toBe(true);
  expect(s.marker()).toBeNull();
});

it("takes no pointer events, so clicks reach the page", () => {
  setup(true);
  for (const el of document.querySelectorAll("[data-laser-marker], [data-laser-badge]")) expect(el.className).toContain("pointer-events-none");
  expect(document.querySelector("[data-laser-badge]")!.textContent).toBe("Laser pointer · Esc off · ⌘⇧L / Ctrl+Shift+L toggle");
});
