import { describe, expect, it } from "vitest";
import { clampJump, effectiveDuration, menuPosition, nextPlaybackRate, parseRecordingStartAnswer, tickStep, ticks } from "./controlBarMath";

describe("control bar arithmetic", () => {
  it.each([
    [4, 0.5],
    [1.1, 0.5],
    [1, 1.25],
    [2.5, 3],
  ])("speed %f goes to %f", (from, to) => expect(nextPlaybackRate(from)).toBe(to));

  it.each([
    [5, 1],
    [75, 10],
    [300, 30],
    [1200, 300],
  ])("a span of %i s ticks every %i s", (d, step) => expect(tickStep(d)).toBe(step));

  it("ticks stand at every step from 0 to D", () => {
    expect(ticks(1200)).toEqual([0, 300, 600, 900, 1200]);
    expect(ticks(0)).toEqual([]);
  });

  it.each([
    [95, 10, 100, 100],
    [3, -10, 100, 0],
  ])("a jump from %f by %f within %f lands at %f", (t, d, D, out) => expect(clampJump(t, d, D)).toBe(out));

  it("takes the first positive duration in order, else the longest layer", () => {
    expect(effectiveDuration({ totalDurationSec: 0, sharedDuration: NaN, duration: 12, peaksDuration: 20 })).toBe(12);
    expect(effectiveDuration({ layerDurations: [3, 9, NaN] })).toBe(9);
    expect(effectiveDuration({})).toBe(0);
  });

  it.each([
    ["", null],
    ["2024-13-01 10:00:00", "invalid"],
    ["2024-02-30 10:00:00", "invalid"],
    ["yesterday", "invalid"],
    ["2024-03-05 09:07:00", new Date(2024, 2, 5, 9, 7, 0).toISOString()],
    ["2024-03-05T09:07:00.000Z", "2024-03-05T09:07:00.000Z"],
  ])("recording start answer %j", (answer, expected) => expect(parseRecordingStartAnswer(answer)).toBe(expected));

  it("keeps the selection menu inside the window", () => {
    expect(menuPosition(1000, 700, 1024, 768)).toEqual({ left: 716, top: 704 });
    expect(menuPosition(0, 900, 1024, 768)).toEqual({ left: 8, top: 760 });
  });
});
