import { describe, expect, it } from "vitest";
import { channelColor, channelColorOrUnknown, channelLaneColor, majorityChannelOf, singleChannelOf } from "./channelColors";

const words = (chs: unknown[]) => chs.map((channel) => ({ channel }));

describe("channel colours", () => {
  it.each([
    [channelColor, 7, "#ef4444"],
    [channelColor, -1, "#3b82f6"],
    [channelColor, 2.9, "#f59e0b"],
    [channelLaneColor, 5, "#10b981"],
    [channelLaneColor, -1, "#ef4444"],
    [channelLaneColor, -4, "#3b82f6"],
    [channelColorOrUnknown, "2", "rgb(147, 197, 253)"],
    [channelColorOrUnknown, 2.5, "#f59e0b"],
    [channelColorOrUnknown, 4, "rgb(147, 197, 253)"],
    [channelColorOrUnknown, null, "rgb(147, 197, 253)"],
  ] as [(c: never) => string, unknown, string][])("%o(%o) is %s", (fn, arg, colour) => {
    expect(fn(arg as never)).toBe(colour);
  });

  it.each([
    [singleChannelOf, [2, 2, 2], 2],
    [singleChannelOf, [2, 2, undefined], null],
    [singleChannelOf, [2, 1], null],
    [singleChannelOf, [], null],
    [majorityChannelOf, [1, 2, 2, 1], 1],
    [majorityChannelOf, [3, 1, 1], 1],
    [majorityChannelOf, ["1", undefined], null],
    [majorityChannelOf, [], null],
  ] as [(w: { channel?: unknown }[]) => number | null, unknown[], number | null][])("%o of %o is %o", (fn, chs, expected) => {
    expect(fn(words(chs))).toBe(expected);
  });
});
