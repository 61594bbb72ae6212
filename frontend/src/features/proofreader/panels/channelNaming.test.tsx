import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  configuredChannelLabels,
  gatePassed,
  inferChannelNamesFromSpeakers,
  isGenericChannelLabel,
  isPlaceholderSpeaker,
  markGatePassed,
  mergeChannelLabels,
  needsChannelNaming,
} from "../state/channelNames";
import type { ChannelConfigEntry } from "../state/reviewData";
import { ChannelNamingGate, VolumeChangeNote, VolumeChangePrompt } from "./ChannelNaming";

const entry = (index: number, label: string): ChannelConfigEntry => ({ index, label, path: `/c${index}.mp3`, enabled: true, volume: 1 });

describe("channel names", () => {
  it.each([
    ["Channel 1", true],
    ["ch.2", true],
    ["CH3", true],
    [" Track 10 ", true],
    ["mic 4", true],
    ["Speaker 1", true],
    ["Channel", false],
    ["Channel 1 (judge)", false],
    ["Witness", false],
  ])("%j generic: %s", (label, generic) => {
    expect(isGenericChannelLabel(label)).toBe(generic);
  });

  it.each([
    ["SPEAKER_01", true],
    ["spk-2", true],
    ["ch 3", true],
    ["Unknown speaker", true],
    ["other", true],
    ["\u200B ", true],
    [undefined, true],
    ["Judge", false],
    ["Speaker One", false],
  ])("%j placeholder: %s", (name, placeholder) => {
    expect(isPlaceholderSpeaker(name)).toBe(placeholder);
  });

  const spoken = (judge: number, clerk: number) => [
    { channel: 1, speaker: "Judge", start: 0, end: judge },
    { channel: 1, speaker: "Clerk", start: judge, end: judge + clerk },
    { channel: 0, speaker: "SPEAKER_01", start: 0, end: 60 },
  ];
  it.each([
    [3, 1, null],
    [5, 4.5, null],
    [6, 4, "Judge"],
  ])("%s s of Judge against %s s of Clerk names channel 1 %j", (judge, clerk, name) => {
    expect(inferChannelNamesFromSpeakers(spoken(judge, clerk))).toEqual([null, name]);
  });

  it("words of placeholder speakers only infer nothing", () => {
    expect(inferChannelNamesFromSpeakers([{ channel: 0, speaker: "Unknown", start: 0, end: 30 }])).toEqual([]);
  });

  it("a default label yields to the inferred name, another configured label wins", () => {
    const configured = configuredChannelLabels([entry(0, "Judge"), entry(1, "Channel 2"), entry(2, "Channel 1")]);
    expect(configured).toEqual(["Judge", null, "Channel 1"]);
    expect(mergeChannelLabels(configured, [null, "Witness", "Clerk", "Usher"])).toEqual(["Judge", "Witness", "Channel 1", "Usher"]);
  });

  it("the gate shows only while every label is generic and it was not passed in this window", () => {
    const generic = [entry(0, "Channel 1"), entry(1, "Ch 2"), entry(2, "TRACK3"), entry(3, "mic 4")];
    expect(needsChannelNaming({ hasChannelAudio: true, passed: false, config: generic })).toBe(true);
    expect(needsChannelNaming({ hasChannelAudio: true, passed: false, config: [...generic.slice(1), entry(0, "Judge")] })).toBe(false);
    expect(needsChannelNaming({ hasChannelAudio: false, passed: false, config: generic })).toBe(false);
    window.sessionStorage.clear();
    markGatePassed(window.sessionStorage, "t1");
    expect([gatePassed(window.sessionStorage, "t1"), gatePassed(window.sessionStorage, "t2")]).toEqual([true, false]);
    const broken = { getItem: () => { throw new Error("denied"); } };
    expect(gatePassed(broken, "t1")).toBe(false);
  });
});

describe("ChannelNamingGate", () => {
  it("continues only when every field has a name, and applies the trimmed names", () => {
    const onApply = vi.fn();
    render(<ChannelNamingGate open channels={[entry(0, "Channel 1"), entry(1, "Channel 2")]} onApply={onApply} onSkip={() => {}} />);
    const [a, b] = screen.getAllByRole("textbox");
    const go = screen.getByRole("button", { name: "Continue proofreading" }) as HTMLButtonElement;
    fireEvent.change(a!, { target: { value: " Judge " } });
    fireEvent.change(b!, { target: { value: "   " } });
    expect(go.disabled).toBe(true);
    fireEvent.change(b!, { target: { value: "<b>Witness</b>" } });
    fireEvent.click(go);
    expect(onApply.mock.calls[0]![0].map((e: ChannelConfigEntry) => e.label)).toEqual(["Judge", "<b>Witness</b>"]);
  });

  it("keeps what is typed when the page hands over an equal list, and refills on a real change", () => {
    const props = { open: true, onApply: () => {}, onSkip: () => {} };
    const view = render(<ChannelNamingGate {...props} channels={[entry(0, "Channel 1")]} />);
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "Jud" } });
    view.rerender(<ChannelNamingGate {...props} channels={[entry(0, "Channel 1")]} />);
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("Jud");
    view.rerender(<ChannelNamingGate {...props} channels={[entry(0, "Clerk")]} />);
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("Clerk");
  });
});

describe("volume notices", () => {
  it("the prompt states the change and the gain; the note offers the gain", () => {
    const retranscribe = vi.fn();
    const view = render(<VolumeChangePrompt notice={{ channelLabel: "Judge", gainPercent: 150.4, deltaPercent: 49.6 }} onJustListening={() => {}} onRetranscribe={retranscribe} />);
    expect(screen.getByText("Judge changed by 50%. Current gain is 150%.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Retranscribe" }));
    expect(retranscribe).toHaveBeenCalledTimes(1);
    view.unmount();
    render(<VolumeChangeNote notice={{ channelLabel: "Channel 2", gainPercent: 130, deltaPercent: 30 }} onDismiss={() => {}} onRetranscribe={() => {}} />);
    expect(screen.getByText("You can retranscribe this bit with 130% gain.")).toBeTruthy();
  });
});
