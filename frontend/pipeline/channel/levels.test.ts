import { describe, expect, it } from "vitest";
import { argmaxWithGap, normalizeRelativeRms } from "./levels.ts";

describe("argmaxWithGap", () => {
  it.each([
    [[0.2, 0.2, 0.1, 0], { winner: 0, margin: 0 }],
    [[0.1, 0.5, 0.3], { winner: 1, margin: 0.2 }],
    [[0.3], { winner: 0, margin: 0.3 }],
    [[-0.5], { winner: 0, margin: -0.5 }],
    [[Number.NaN, 0.4], { winner: 1, margin: 0.4 }],
    [[Number.NaN], null],
    [[], null],
  ])("%j → %j", (values, expected) => {
    const got = argmaxWithGap(values);
    if (expected === null) expect(got).toBeNull();
    else {
      expect(got!.winner).toBe(expected.winner);
      expect(got!.margin).toBeCloseTo(expected.margin, 12);
    }
  });
});

describe("normalizeRelativeRms", () => {
  it.each([
    [[0.5, 0.25], [0.999998, 0.499999]],
    [[0, 0], [0, 0]],
    [[-1, -2], [-1e6, -2e6]],
    [[], []],
  ])("%j → %j", (levels, expected) => {
    const got = normalizeRelativeRms(levels);
    expect(got).toHaveLength(expected.length);
    got.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 5));
  });
});
