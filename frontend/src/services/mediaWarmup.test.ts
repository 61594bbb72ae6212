// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { warmUpMediaEngine } from "./mediaWarmup";

function harness() {
  const el = document.createElement("audio");
  let timer: (() => void) | null = null;
  const deps = { createAudio: () => el, whenIdle: (run: () => void) => run(), setTimer: (run: () => void) => (timer = run) };
  return { el, deps, fireTimer: () => timer?.() };
}

describe("media engine warm-up", () => {
  it.each([
    ["it can play through", (h: ReturnType<typeof harness>) => h.el.dispatchEvent(new Event("canplaythrough"))],
    ["it fails to load", (h: ReturnType<typeof harness>) => h.el.dispatchEvent(new Event("error"))],
    ["it never answers", (h: ReturnType<typeof harness>) => h.fireTimer()],
  ])("loads a silent clip into a muted element and lets it go once %s", async (_, end) => {
    const h = harness();
    const warmed = warmUpMediaEngine(h.deps);
    expect(h.el.muted).toBe(true);
    expect(h.el.getAttribute("src")).toMatch(/^data:audio\/mpeg;base64,/);
    end(h);
    await warmed;
    expect(h.el.hasAttribute("src")).toBe(false);
    expect(h.el.isConnected).toBe(false);
  });
});
