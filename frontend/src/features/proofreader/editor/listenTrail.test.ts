import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import { applyHeard, createListenTrail, HEARD_BATCH_MS, listenTrailAdvance, TYPING_HOLD_MS, type HeardSpan, type ListenTrailMemory } from "./listenTrail";
import { createInputActivity } from "@/shared/keyboard/inputActivity";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, ...extra });
const words = Array.from({ length: 600 }, (_, i) => w(`w${i}`, i * 0.5, i * 0.5 + 0.3));
const stamp = "2026-01-01T00:00:00.000Z";
const confirmedEnds = (ws: readonly WordJson[]) => ws.filter((x) => x.confirmed).map((x) => x.end);

describe("listen trail: what the playhead heard", () => {
  function heard(steps: [number, boolean][], trailOn = true) {
    const mem: ListenTrailMemory = { lastTime: null, boundary: null };
    const spans: HeardSpan[] = [];
    for (const [t, playing] of steps) {
      const span = listenTrailAdvance(mem, t, playing, trailOn);
      if (span) spans.push({ ...span, at: stamp });
    }
    return applyHeard(words, spans) ?? words;
  }

  it.each<[string, [number, boolean][], number[]]>([
    ["100 → 100.2 confirms nothing", [[100, true], [100.2, true]], []],
    ["… → 101.3 confirms ends in (100, 100.3]", [[100, true], [100.2, true], [100.5, true], [100.8, true], [101.1, true], [101.3, true]], [100.3]],
    ["a seek from 50 to 200 confirms nothing between", [[50, true], [50.2, true], [200, true], [200.3, true], [200.6, true], [200.9, true], [201.2, true]], []],
    ["steps of 0.35 s or more confirm nothing", [[100, true], [100.35, true], [100.7, true], [101.05, true], [101.4, true], [101.75, true]], []],
    ["paused: nothing", [[100, false], [100.2, false], [100.4, false], [101.5, false]], []],
    ["a re-run at the same time keeps the boundary, so no heard word is skipped", [[100, true], [100.25, true], [100.5, true], [100.75, true], [101, true], [101.25, true], [101.5, true], [101.5, true], [101.75, true], [102, true]], [100.3, 100.8]],
  ])("%s", (_n, steps, ends) => {
    expect(confirmedEnds(heard(steps))).toEqual(ends);
  });

  it("resumes after a seek once the playhead passes the new place, with the time it was heard", () => {
    const list = heard([[50, true], [200, true], [200.3, true], [200.6, true], [200.9, true], [201.2, true], [201.5, true]]);
    expect(confirmedEnds(list)).toEqual([200.3]);
    expect(list.find((x) => x.confirmed)).toMatchObject({ confirmedAs: "auto", confirmedAt: stamp });
  });

  it("with the trail off nothing is heard", () => {
    expect(heard([[100, true], [100.2, true], [100.4, true], [101.5, true]], false)).toBe(words);
  });

  it("a word already confirmed keeps its mark, and nothing to mark changes no list", () => {
    const manual = words.map((x, i): WordJson => (i === 1 ? { ...x, confirmed: true, confirmedAt: "earlier", confirmedAs: "manual" } : x));
    const span = { from: 0, to: 0.9, at: stamp };
    expect(applyHeard(manual, [span])![1]).toBe(manual[1]);
    expect(applyHeard(manual, [{ ...span, from: 0.5 }])).toBeNull();
  });
});

describe("listen trail: when the marks reach the page", () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  /** A page whose list is `list`; the trail stepped by a playhead at 60 frames a second. */
  function page(initial: readonly WordJson[] = words) {
    const io = { list: initial, sets: 0 };
    // The page's keys, on the clock the fake timers move.
    const keys = new EventTarget();
    const input = createInputActivity(keys, () => Date.now());
    input.watch();
    const trail = createListenTrail({
      words: () => io.list,
      setWords: (next) => {
        io.list = next;
        io.sets++;
      },
      nowIso: () => new Date().toISOString(),
      input,
    });
    const key = () => keys.dispatchEvent(new Event("keydown"));
    let t = 100;
    trail.step(t, true, true);
    const play = (ms: number, onFrame?: (ms: number) => void) => {
      for (let f = 0; f < ms; f += 1000 / 60) {
        vi.advanceTimersByTime(1000 / 60);
        t += 1 / 60;
        trail.step(t, true, true);
        onFrame?.(f);
      }
    };
    return { io, trail, play, key, time: () => t };
  }

  it("applies the marks of steady playing in one change a batch; once the playing stops, the rest at once, none left out", () => {
    const { io, trail, play } = page();
    play(5000);
    expect(io.sets).toBeLessThanOrEqual(Math.floor(5000 / HEARD_BATCH_MS));
    // The playing stops: the last batch comes without waiting out the batch time.
    trail.step(105, false, true);
    vi.advanceTimersByTime(1);
    expect(io.sets).toBe(1);
    // Five seconds behind the one-second lag: the words ending in (100, 104].
    expect(confirmedEnds(io.list)).toEqual([100.3, 100.8, 101.3, 101.8, 102.3, 102.8, 103.3, 103.8]);
    // Each stamped about when the trail passed it (the clock started with the playhead at 100 s).
    for (const x of io.list.filter((y) => y.confirmed)) expect(Math.abs(Date.parse(x.confirmedAt!) - (x.end + 1 - 100) * 1000)).toBeLessThan(300);
  });

  it("holds the marks while the reviewer types and applies them once the typing pauses", () => {
    const { io, trail, play, key } = page();
    play(300);
    const before = io.sets;
    play(3000, (f) => {
      if (Math.round(f) % 80 < 17) key();
    });
    expect(io.sets).toBe(before);
    play(TYPING_HOLD_MS + 50);
    expect(io.sets).toBe(before + 1);
    expect(confirmedEnds(io.list)).toEqual([100.3, 100.8, 101.3, 101.8, 102.3, 102.8]);
  });

  it("marks gathered before an edit land on the edited list, which keeps the typed words", () => {
    const { io, trail, play, key } = page();
    play(2500, (f) => {
      if (Math.round(f) % 80 < 17) key();
    });
    expect(io.sets).toBe(0);
    // The commit of the typing: word 201 (100.5–100.8) retyped as two new words, one typed after.
    const typed = [w("re", 100.5, 100.6), w("typed", 100.65, 100.8)];
    io.list = [...io.list.slice(0, 201), ...typed, ...io.list.slice(202, 210), w("new", 104.9, 104.95), ...io.list.slice(210)];
    play(TYPING_HOLD_MS + 50);
    expect(io.list.map((x) => x.word)).toContain("new");
    expect(confirmedEnds(io.list)).toEqual([100.3, 100.6, 100.8, 101.3, 101.8]);
  });

  it("a save made while marks wait stores them; the next batch brings only later ones", () => {
    const { io, trail, play, key, time } = page();
    play(2500, (f) => {
      if (Math.round(f) % 80 < 17) key();
    });
    const typed = [...io.list.slice(0, 210), w("new", 104.9, 104.95), ...io.list.slice(210)];
    const saved = trail.absorb(typed);
    expect(saved.map((x) => x.word)).toContain("new");
    expect(confirmedEnds(saved)).toEqual([100.3, 100.8, 101.3]);
    io.list = saved;
    play(HEARD_BATCH_MS + 50);
    // The next batch brings what was heard after the save: every word the trail (a second behind
    // the playhead) has passed, the saved ones as they were.
    expect(io.sets).toBe(1);
    const passed = io.list.filter((x) => x.end > 100 && x.end <= time() - 1).map((x) => x.end);
    expect(confirmedEnds(io.list)).toEqual(passed);
    expect(passed.length).toBeGreaterThan(20);
    expect(io.list.slice(0, 203)).toEqual(saved.slice(0, 203));
  });

  it("a flush applies what was heard at once; with no words the marks wait for the list", () => {
    const { io, trail, play, key } = page([]);
    play(2000);
    expect(io.sets).toBe(0);
    io.list = words;
    key();
    trail.flush();
    expect(confirmedEnds(io.list)).toEqual([100.3, 100.8]);
    trail.dispose();
  });
});
