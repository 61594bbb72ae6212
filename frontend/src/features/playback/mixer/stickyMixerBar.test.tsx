import { act, fireEvent, render, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";
import { AudioSyncProvider, createAudioSyncStore } from "../audioSync";
import { readChannelPeaks, type ChannelConfigEntry, type ChannelFiles } from "../channelConfig";
import { MediaPlatformProvider } from "../mediaPlatform";
import { FakeAudio, fakeMediaPlatform } from "../testMedia";
import { installRecordingCanvas, stubElementBox } from "../waveform/testCanvas";
import { seriesBinAt, savedLevelsAtBin } from "./mixerModel";
import { StickyMixerBar, type MixerControlBarProps, type StickyMixerBarProps } from "./StickyMixerBar";

// Renders of the channel controller and the fader strip, counted around the real ones.
const renders = vi.hoisted(() => ({ channels: 0, faders: 0 }));
vi.mock("../MultiChannel", async (importOriginal) => {
  const real = await importOriginal<typeof import("../MultiChannel")>();
  return { ...real, MultiChannel: (p: Parameters<typeof real.MultiChannel>[0]) => (renders.channels++, <real.MultiChannel {...p} />) };
});
vi.mock("./FaderStrip", async (importOriginal) => {
  const real = await importOriginal<typeof import("./FaderStrip")>();
  return { ...real, FaderStrip: (p: Parameters<typeof real.FaderStrip>[0]) => (renders.faders++, <real.FaderStrip {...p} />) };
});

const FOUR: ChannelFiles = { channelPaths: ["/s/ch1.mp3", "/s/ch2.mp3", "/s/ch3.mp3", "/s/ch4.mp3"] };
const list = (n: number, over: (i: number) => Partial<ChannelConfigEntry> = () => ({})): ChannelConfigEntry[] =>
  Array.from({ length: n }, (_, i) => ({ index: i, label: `Channel ${i + 1}`, path: `/s/ch${i + 1}.mp3`, enabled: true, volume: 1, ...over(i) }));
const peaksOf = (level: number) => ({ bins: 2, duration: 60, min: [-level, -level], max: [level, level] });
const chunk = (i: number) => ({ channelIndex: -1, chunkIndex: i, filePath: `/c/${i}.mp3`, globalStartSec: 10 + i * 60, globalEndSec: 70 + i * 60, durationSec: 60, sourceFile: null });

beforeEach(() => {
  installRecordingCanvas();
  stubElementBox(300, 40);
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function setup(handler: (args: Record<string, unknown> | undefined) => unknown = () => peaksOf(0.3)) {
  const fake = createFakeNative({
    compute_waveform_peaks_for_channel: handler,
    ffprobe_audio: () => ({ streams: [{ index: 0, codec_type: "audio", channels: 4 }] }),
  });
  const media = fakeMediaPlatform();
  const store = createAudioSyncStore();
  const audioRef = { current: new FakeAudio() as unknown as HTMLAudioElement };
  const changes: ChannelConfigEntry[][] = [];
  let controlBar: MixerControlBarProps | null = null;
  let controlBarRenders = 0;
  const wrap = (ui: ReactNode) => (
    <NativeProvider native={fake.native}>
      <MediaPlatformProvider platform={media.platform}>
        <AudioSyncProvider store={store}>{ui}</AudioSyncProvider>
      </MediaPlatformProvider>
    </NativeProvider>
  );
  const props = (over: Partial<StickyMixerBarProps>): StickyMixerBarProps => ({
    channelConfig: list(4),
    onChannelConfigChange: (l) => changes.push(l),
    channelFiles: FOUR,
    audioRef,
    duration: 60,
    transcript: { id: "t1", filename: "h.mp3" },
    renderControlBar: (p) => ((controlBar = p), controlBarRenders++, <div data-testid="control-bar" />),
    ...over,
  });
  const mount = (over: Partial<StickyMixerBarProps> = {}) => {
    const view = render(wrap(<StickyMixerBar {...props(over)} />));
    return { ...view, update: (more: Partial<StickyMixerBarProps>) => view.rerender(wrap(<StickyMixerBar {...props({ ...over, ...more })} />)) };
  };
  return { fake, store, changes, mount, controlBar: () => controlBar!, controlBarRenders: () => controlBarRenders };
}

const key = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

describe("sticky mixer bar", () => {
  it("treats a stereo file with one channel entry as a plain recording", () => {
    const s = setup();
    const view = s.mount({ channelFiles: { allMixPath: "/in/h.mp3" }, channelConfig: list(1) });
    expect(view.container.querySelector("[data-fader-strip]")).toBeNull();
    expect(view.queryByText("Mixer")).toBeNull();
    expect(s.fake.calls).toHaveLength(0);
    expect(s.controlBar().onAdjustSelectedChannelVolume).toBeUndefined();
    expect(s.controlBar().filePath).toBe("/in/h.mp3");
  });

  it.each([
    ["a recorder mix", { allMixPath: "/rec/A.TRM" }, list(1)],
    ["two channel entries", {}, list(2)],
  ])("treats %s as multi-channel", (_name, files, channels) => {
    const s = setup();
    const view = s.mount({ channelFiles: files, channelConfig: channels });
    expect(view.getByText("Mixer")).toBeTruthy();
  });

  it("fetches peaks of the channels without stored ones, and keeps the other layers when one fails", async () => {
    const s = setup((args) => (args!.filePath === "/s/ch4.mp3" ? Promise.reject("Decoder: broken") : peaksOf(0.3)));
    const channelPeaks = readChannelPeaks({ 0: peaksOf(0.5), 1: peaksOf(0.4) });
    const debug = vi.fn();
    s.mount({ channelPeaks, onCompositeWaveformDebug: debug });
    await waitFor(() => expect(s.controlBar().channelPeakLayers).toHaveLength(3));
    expect(s.fake.calls.map((c) => c.args)).toEqual([
      { filePath: "/s/ch3.mp3", channelIndex: 0, maxBins: 1500 },
      { filePath: "/s/ch4.mp3", channelIndex: 0, maxBins: 1500 },
    ]);
    // The failed fetch may be reported a render after the successful ones.
    await waitFor(() => {
      const report = debug.mock.calls.at(-1)![0];
      expect(report.channels[3].peakFetch).toEqual({ ok: false, error: "Decoder: broken" });
      expect(report.channels.map((c: { peakSource: string }) => c.peakSource)).toEqual(["precomputed_db", "precomputed_db", "client_fetch", "none"]);
    });
  });

  it("starts no new decode while a fader moves", async () => {
    const s = setup();
    const view = s.mount();
    await waitFor(() => expect(s.fake.calls).toHaveLength(4));
    for (let i = 1; i <= 20; i++) view.update({ channelConfig: list(4, (c) => ({ volume: c === 0 ? 1 + i / 100 : 1 })) });
    await act(async () => {});
    expect(s.fake.calls).toHaveLength(4);
  });

  it.each([
    ["Ctrl + / goes back 2 s", { key: "/", code: "Slash", ctrlKey: true }, 10, 8],
  ])("%s", (_name, init, at, expected) => {
    const s = setup();
    s.mount();
    act(() => s.store.actions.setTimeExternal(at, "controlbar-rAF"));
    key(init);
    expect(s.store.getSnapshot().currentTime).toBe(expected);
    expect(s.store.actions.isEventFrom("keyboard")).toBe(true);
  });

  it.each([
    ["J", { key: "j", code: "KeyJ" }],
    ["L", { key: "l", code: "KeyL" }],
    ["Ctrl+Space", { key: " ", code: "Space", ctrlKey: true }],
  ])("leaves %s to the page's hotkeys", (_name, init) => {
    const s = setup();
    s.mount();
    act(() => s.store.actions.setTimeExternal(10, "controlbar-rAF"));
    key(init);
    expect(s.store.getSnapshot()).toMatchObject({ currentTime: 10, isPlaying: false });
  });

  it.each([
    ["Ctrl+Shift+M on an MP3 does nothing", "h.mp3", { key: "M", code: "KeyM", ctrlKey: true, shiftKey: true }, 4, null],
    ["Ctrl+Shift+M on a recorder file switches the first enabled channel", "REC.TRM", { key: "M", code: "KeyM", ctrlKey: true, shiftKey: true }, 4, [false, true, true, true]],
    ["Alt+3 solos channel 3", "h.mp3", { key: "£", code: "Digit3", altKey: true }, 4, [false, false, true, false]],
    ["Alt+3 with two channels does nothing", "h.mp3", { key: "£", code: "Digit3", altKey: true }, 2, null],
    ["Shift+2 switches channel 2", "h.mp3", { key: "@", code: "Digit2", shiftKey: true }, 4, [true, false, true, true]],
  ])("%s", (_name, filename, init, count, enabled) => {
    const s = setup();
    s.mount({ channelConfig: list(count), filename });
    const before = s.changes.length;
    key(init);
    expect(s.changes.slice(before).at(-1)?.map((e) => e.enabled) ?? null).toEqual(enabled);
  });

  it.each([
    ["while the command palette is open", { commandPaletteOpen: true }, null],
    ["with the focus in a text field", {}, "input"],
    ["with the focus in the plain transcript view", {}, "plain"],
  ])("leaves Space alone %s", (_name, over, focus) => {
    const s = setup();
    const view = s.mount(over);
    if (focus === "input") {
      const input = document.createElement("input");
      view.container.appendChild(input);
      input.focus();
    } else if (focus === "plain") {
      const div = document.createElement("div");
      div.dataset.proofreaderPlainTranscript = "true";
      div.tabIndex = 0;
      view.container.appendChild(div);
      div.focus();
    }
    key({ key: " ", code: "Space" });
    expect(s.store.getSnapshot().isPlaying).toBe(false);
    (document.activeElement as HTMLElement | null)?.blur();
    if (!("commandPaletteOpen" in over)) {
      key({ key: " ", code: "Space" });
      expect(s.store.getSnapshot().isPlaying).toBe(true);
      expect(s.store.actions.isEventFrom("space")).toBe(true);
    }
  });

  it("commits a fader gesture only when the volume changed", () => {
    const commit = vi.fn();
    const s = setup();
    const view = s.mount({ onChannelVolumeCommit: commit });
    const fader = view.getByLabelText("Volume for Channel 2");
    fireEvent.mouseDown(fader);
    fireEvent.mouseUp(fader);
    expect(commit).not.toHaveBeenCalled();
    fireEvent.mouseDown(fader);
    fireEvent.change(fader, { target: { value: "1.25" } });
    fireEvent.mouseUp(fader, { target: { value: "1.25" } });
    expect(commit).toHaveBeenCalledWith({ channelIndex: 1, fromVolume: 1, toVolume: 1.25, deltaPercent: 25 });
    expect(s.changes.at(-1)![1]!.volume).toBe(1.25);
  });

  it("gives the first mix chunk's start as the offset before it", () => {
    const s = setup();
    s.mount({ audioChunks: [chunk(0), chunk(1)], timeOffset: 99 });
    expect(s.controlBar().timeOffset).toBe(10);
    act(() => s.store.actions.setTimeExternal(75, "controlbar-rAF"));
    expect(s.controlBar().timeOffset).toBe(70);
  });

  // A move of the playhead re-renders what shows it, never the channel list with its lanes.
  it.each<[string, Partial<StickyMixerBarProps>, number, { faders: boolean }]>([
    ["into another chunk: the control bar's offset only", { audioChunks: [chunk(0), chunk(1)] }, 75, { faders: false }],
    ["to another bin of the saved levels: the faders and the control bar", { channelVolumeSeries: [{ ch: 0, rms: [0.1, 0.2, 0.4, 0.1] }] }, 40, { faders: true }],
  ])("a playhead move %s", async (_name, over, to, rerendered) => {
    const s = setup();
    s.mount(over);
    await waitFor(() => expect(s.controlBar().channelPeakLayers).toHaveLength(4));
    const before = { ...renders, bar: s.controlBarRenders(), levels: s.controlBar().persistedChannelLevels, offset: s.controlBar().timeOffset };
    act(() => s.store.actions.setTimeExternal(to, "controlbar-rAF"));
    expect(s.controlBarRenders()).toBeGreaterThan(before.bar);
    expect([s.controlBar().timeOffset, s.controlBar().persistedChannelLevels]).not.toEqual([before.offset, before.levels]);
    expect(renders.faders > before.faders).toBe(rerendered.faders);
    expect(renders.channels).toBe(before.channels);
  });

  it("reads the saved levels at the playhead, relative to the loudest channel", () => {
    const series = [
      { ch: 0, rms: [0.1, 0.2, 0.4, 0.1] },
      { ch: 2, rms: [0.1, 0.1, 0.2, 0.1] },
    ];
    const levels = savedLevelsAtBin(series, seriesBinAt(series, 30, 60)!);
    expect(levels).toHaveLength(4);
    expect([levels[1], levels[3]]).toEqual([0, 0]);
    expect(levels[0]).toBeCloseTo(1, 5);
    expect(levels[2]).toBeCloseTo(0.5, 5);
  });

  it("publishes its height while mounted", () => {
    const s = setup();
    const view = s.mount();
    expect(document.documentElement.style.getPropertyValue("--proofreader-sticky-height")).toBe("40px");
    view.unmount();
    expect(document.documentElement.style.getPropertyValue("--proofreader-sticky-height")).toBe("");
  });
});
