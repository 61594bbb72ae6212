// The page reads each preference with its own reader: "0" turns a default-on preference off, "1"
// a default-off one on, and any other stored text leaves the default.
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { PREFS, type PrefName, usePreference } from "./preferences";

afterEach(() => localStorage.clear());

describe("page preferences", () => {
  it.each<[PrefName, string | null, boolean]>([
    ["listenTrail", null, true],
    ["listenTrail", "false", true],
    ["listenTrail", "0", false],
    ["linkWaveform", "false", true],
    ["linkWaveform", "0", false],
    ["wordTimings", null, false],
    ["wordTimings", "true", false],
    ["wordTimings", "1", true],
    ["smartChannels", "true", false],
    ["smartChannels", "1", true],
    ["doubleSpace", "true", false],
    ["doubleSpace", "1", true],
  ])("%s stored as %j opens %s", (name, stored, on) => {
    if (stored !== null) localStorage.setItem(PREFS[name].key, stored);
    expect(renderHook(() => usePreference(name)).result.current[0]).toBe(on);
  });

  it("a change is shown at once and stored as 1 or 0", () => {
    const hook = renderHook(() => usePreference("wordTimings"));
    act(() => hook.result.current[1](true));
    expect([hook.result.current[0], localStorage.getItem(PREFS.wordTimings.key)]).toEqual([true, "1"]);
    act(() => hook.result.current[1](false));
    expect([hook.result.current[0], localStorage.getItem(PREFS.wordTimings.key)]).toEqual([false, "0"]);
  });
});
