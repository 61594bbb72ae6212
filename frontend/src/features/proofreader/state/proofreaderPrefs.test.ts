// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  DOUBLE_SPACE_EDIT_PREF_KEY,
  LINK_WAVEFORM_PREF_KEY,
  LISTEN_TRAIL_PREF_KEY,
  SMART_AUDIO_CHANNELS_PREF_KEY,
  WORD_TIMINGS_PREF_KEY,
  readDoubleSpaceEditPref,
  readLinkWaveformPref,
  readListenTrailPref,
  readSmartAudioChannelsPref,
  readWordTimingsPref,
  visibleSidePanelTabs,
  writeProofreaderPref,
} from "./proofreaderPrefs";

const readers = () => [readListenTrailPref(), readLinkWaveformPref(), readWordTimingsPref(), readSmartAudioChannelsPref(), readDoubleSpaceEditPref()];
const keys = [LISTEN_TRAIL_PREF_KEY, LINK_WAVEFORM_PREF_KEY, WORD_TIMINGS_PREF_KEY, SMART_AUDIO_CHANNELS_PREF_KEY, DOUBLE_SPACE_EDIT_PREF_KEY];

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("proofreader preferences", () => {
  it.each<[string, string | null, boolean[]]>([
    ["fresh installation", null, [true, true, false, false, false]],
    ["all '0'", "0", [false, false, false, false, false]],
    ["all '1'", "1", [true, true, true, true, true]],
    ["all 'false'", "false", [true, true, false, false, false]],
    ["all 'true'", "true", [true, true, false, false, false]],
    ["all 'yes'", "yes", [true, true, false, false, false]],
  ])("%s", (_n, stored, expected) => {
    if (stored !== null) for (const k of keys) localStorage.setItem(k, stored);
    expect(readers()).toEqual(expected);
  });

  it("falls back to the defaults when storage throws, and writing never throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readers()).toEqual([true, true, false, false, false]);
    expect(() => writeProofreaderPref(LISTEN_TRAIL_PREF_KEY, false)).not.toThrow();
  });

  it("writes 1 and 0", () => {
    writeProofreaderPref(WORD_TIMINGS_PREF_KEY, true);
    writeProofreaderPref(LISTEN_TRAIL_PREF_KEY, false);
    expect([localStorage.getItem(WORD_TIMINGS_PREF_KEY), localStorage.getItem(LISTEN_TRAIL_PREF_KEY)]).toEqual(["1", "0"]);
  });

  it.each([
    [true, false, 6],
    [false, true, 6],
    [true, true, 8],
  ])("admin allowed %s, enabled %s → %i tabs", (allowed, enabled, n) => {
    expect(visibleSidePanelTabs(allowed, enabled)).toHaveLength(n);
  });
});
