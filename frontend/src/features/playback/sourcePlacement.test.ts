import { describe, expect, it } from "vitest";
import { placeInSource } from "./sourcePlacement";

// The one place a seek made while a source loaded can land: once the source has told its length.
describe("placing a source that has just loaded", () => {
  it.each([
    ["a seek made while it loaded", 27, 0, 30, 27],
    ["a seek past its end: just short of the end", 45, 0, 30, 29.999],
    ["the playhead at its start (a hand-over): no jump", 0.1, 0, 30, null],
    ["already placed (by whoever loaded it)", 27.1, 27, 30, null],
    ["a length the stream does not tell", 600, 0, Number.NaN, 600],
    ["a playhead before its start", -3, 2, 30, 0],
    ["no playhead", Number.NaN, 0, 30, null],
  ])("%s", (_, wanted, at, length, expected) => {
    const to = placeInSource(wanted, at, length);
    if (expected === null) expect(to).toBeNull();
    else expect(to).toBeCloseTo(expected, 6);
  });
});
