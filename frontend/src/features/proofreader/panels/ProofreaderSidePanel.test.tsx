import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProofreaderSidePanel, type ProofreaderSidePanelProps } from "./ProofreaderSidePanel";
import { conventionReferencePath } from "./referenceFile";
import { effectiveTab, visibleTabs, volumeFieldCommit, volumeFieldInput } from "./sidePanelTabs";

describe("side panel rules", () => {
  it.each([
    ["", 150, 100],
    ["123.6", 150, 124],
    ["abc", 150, 150],
  ])("typing %j in the volume field (was %i) gives %i", (text, current, expected) => expect(volumeFieldInput(text, current)).toBe(expected));

  it.each([
    [50, 100],
    [1500, 1000],
    [NaN, 100],
    [400, 400],
  ])("leaving the volume field at %f keeps %f", (value, expected) => expect(volumeFieldCommit(value)).toBe(expected));

  it.each([
    ["a/b/rec.mp3", "a/b/rec.debug.txt"],
    ["/x.y/rec", "/x.y/rec.debug.txt"],
    [null, null],
  ])("the reference next to %j is %j", (primary, expected) => expect(conventionReferencePath(primary)).toBe(expected));

  it("admin tabs show only in admin mode, and fall back to Session without it", () => {
    expect(visibleTabs(false).map((t) => t.label)).toEqual(["Session", "Audio", "TRM", "Structure", "Text cleanup", "Telemetry"]);
    expect(visibleTabs(true)).toHaveLength(8);
    expect(effectiveTab("debug", false)).toBe("session");
    expect(effectiveTab("debug", true)).toBe("debug");
  });
});

describe("side panel", () => {
  const props = (patch: Partial<ProofreaderSidePanelProps>): ProofreaderSidePanelProps => ({
    open: true,
    tab: "session",
    admin: false,
    filename: "hearing.mp3",
    onOpenChange: () => {},
    onTabChange: () => {},
    notes: "",
    onNotesChange: () => {},
    linkWaveform: true,
    onLinkWaveformChange: () => {},
    doubleSpace: false,
    onDoubleSpaceChange: () => {},
    fileUrl: "/a/hearing.mp3",
    channelConfig: [],
    hasBoostSource: false,
    promptAfterVolumeSave: true,
    onPromptAfterVolumeSaveChange: () => {},
    audioError: null,
    onRetryAudio: () => {},
    waveformError: "Waveform unavailable for this file format",
    onRetryWaveform: () => {},
    boost: { channel: 0, percent: 150, busy: false, error: null },
    onBoostChange: () => {},
    onBoost: () => {},
    ...patch,
  });

  it.each([
    ["file", "TRM metadata is only available for .trm sources."],
    ["channels", "No multi-channel paths configured for boost re-transcribe."],
    ["channels", "Text editing still works even if waveform/peaks are unavailable."],
    ["session", "Session notes (yours)"],
  ] as const)("the %s tab shows %j", (tab, text) => {
    render(<ProofreaderSidePanel {...props({ tab })} />);
    expect(screen.getByText(text)).toBeTruthy();
  });
});
