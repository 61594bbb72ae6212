import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { MediaPlatformProvider } from "@/features/playback/mediaPlatform";
import { fakeMediaPlatform } from "@/features/playback/testMedia";
import { installRecordingCanvas } from "@/features/playback/waveform/testCanvas";
import { ProofreaderControlBar, type ProofreaderControlBarProps } from "./ProofreaderControlBar";

const RANGE = { start: 10, end: 12 };

function setup(props: Partial<ProofreaderControlBarProps> = {}) {
  installRecordingCanvas();
  const store = createAudioSyncStore();
  const media = fakeMediaPlatform();
  render(
    <MediaPlatformProvider platform={media.platform}>
      <AudioSyncProvider store={store}>
        <ProofreaderControlBar audioSrc="http://fs/mix.mp3" duration={60} {...props} />
      </AudioSyncProvider>
    </MediaPlatformProvider>,
  );
  const box = screen.getByTestId("control-bar-waveform");
  const menu = () => document.querySelector<HTMLElement>("[data-waveform-menu]");
  const items = () => within(menu()!).getAllByRole("menuitem").map((i) => i.textContent);
  /** A press on the waveform box, moved by `travel` px, that leaves `selection` in the shared state. */
  const press = (travel: number, selection: { start: number; end: number } | null) => {
    fireEvent.mouseDown(box, { button: 0, clientX: 300, clientY: 40 });
    fireEvent.mouseMove(box, { clientX: 300 + travel, clientY: 40 });
    act(() => store.actions.setSelection(selection, "waveform"));
    fireEvent.mouseUp(box, { clientX: 300 + travel, clientY: 40 });
  };
  return { store, media, box, menu, items, press, user: userEvent.setup() };
}

beforeEach(() => Object.assign(window, { innerWidth: 1000, innerHeight: 600 }));

describe("the waveform's selection menu opens", () => {
  it.each([
    ["after a drag that leaves a selection", 40, RANGE, true],
    ["not after a click, which only seeks", 0, RANGE, false],
    ["not after a drag that leaves 0.04 s", 40, { start: 10, end: 10.04 }, false],
    ["not after a drag that leaves none", 40, null, false],
  ])("%s", (_name, travel, selection, opens) => {
    const s = setup();
    s.press(travel, selection);
    expect(s.menu() !== null).toBe(opens);
  });

  it.each([
    ["over the selection", RANGE, "composite", 110, true],
    ["not without a selection", null, "composite", 110, false],
    ["not beside the selection", RANGE, "composite", 300, false],
    ["not off the waveform (its ticks and layer switches)", RANGE, "box", 110, false],
  ])("on a right click %s; otherwise the browser's menu shows", (_name, selection, target, x, opens) => {
    const s = setup();
    const composite = s.box.querySelector<HTMLElement>("[data-composite-waveform]")!;
    // 600 px for the whole minute: 10 px a second.
    composite.getBoundingClientRect = () => ({ left: 0, width: 600, top: 0, height: 88, right: 600, bottom: 88, x: 0, y: 0, toJSON: () => ({}) });
    act(() => s.store.actions.setSelection(selection, "waveform"));
    const notPrevented = fireEvent.contextMenu(target === "box" ? s.box : composite, { clientX: x, clientY: 30 });
    expect([notPrevented, s.menu() !== null]).toEqual([!opens, opens]);
    if (opens) expect(within(s.menu()!).getByText("00:00:10.000 – 00:00:12.000")).toBeTruthy();
  });
});

describe("the waveform's selection menu", () => {
  const all = {
    onRetranscribeSelection: vi.fn(),
    selectedChannelLabel: "Judge",
    onAdjustSelectedChannelVolume: vi.fn(),
    onAdjustEnabledChannelsVolume: vi.fn(),
  };

  it.each([
    ["no callbacks", {}, ["Play from start", "Zoom to this"], false],
    ["a selected label without its step", { selectedChannelLabel: "Judge" }, ["Play from start", "Zoom to this"], false],
    ["every callback", all, ["Re-transcribe selected", "Play from start", "Zoom to this", "Judge +10%", "Judge -10%", "All enabled +10%", "All enabled -10%"], true],
    ["the all-channels step only", { onAdjustEnabledChannelsVolume: vi.fn() }, ["Play from start", "Zoom to this", "All enabled +10%", "All enabled -10%"], true],
  ])("with %s lists its items", (_name, props, expected, heading) => {
    const s = setup(props);
    s.press(40, RANGE);
    expect(s.items()).toEqual(expected);
    expect(within(s.menu()!).queryByText("Volume +/-10%") !== null).toBe(heading);
  });

  it.each([
    ["Re-transcribe selected", "onRetranscribeSelection", RANGE],
    ["Judge +10%", "onAdjustSelectedChannelVolume", 0.1],
    ["Judge -10%", "onAdjustSelectedChannelVolume", -0.1],
    ["All enabled +10%", "onAdjustEnabledChannelsVolume", 0.1],
    ["All enabled -10%", "onAdjustEnabledChannelsVolume", -0.1],
  ] as const)("%s closes the menu and calls %s with %o", async (label, callback, arg) => {
    const callbacks = { ...all, onRetranscribeSelection: vi.fn(), onAdjustSelectedChannelVolume: vi.fn(), onAdjustEnabledChannelsVolume: vi.fn() };
    const s = setup(callbacks);
    s.press(40, RANGE);
    await s.user.click(within(s.menu()!).getByRole("menuitem", { name: label }));
    expect(s.menu()).toBeNull();
    expect(callbacks[callback]).toHaveBeenCalledExactlyOnceWith(arg);
  });

  it("Zoom to this goes to the range's start, scrolls the transcript there and makes the range the window", async () => {
    const s = setup({ duration: 600 });
    s.press(40, { start: 30, end: 42 });
    await s.user.click(within(s.menu()!).getByRole("menuitem", { name: "Zoom to this" }));
    const v = s.store.getSnapshot();
    expect(v.currentTime).toBe(30);
    expect(v.lastSeekMeta.origin).toBe("controlbar-selection-seek");
    expect(v.transcriptScrollPulse).toMatchObject({ timeSec: 30, scrollSource: "simple-proofreader-control-bar" });
    expect(v.waveformZoom).toEqual({ startSec: 30, durationSec: 12 });
    // The transcript's own scroll there does not put its window back at once.
    expect(v.isTranscriptWaveformLinkPaused()).toBe(true);
  });

  it("Play from start opens the range preview where the menu was, leaving the page's playhead", async () => {
    const s = setup();
    fireEvent.contextMenu(s.box, { clientX: 200, clientY: 30 });
    expect(s.menu()).toBeNull();
    s.press(40, RANGE);
    await s.user.click(within(s.menu()!).getByRole("menuitem", { name: "Play from start" }));
    const preview = screen.getByRole("dialog", { name: "Selection audio preview" });
    expect(within(preview).getByText("Mix · 0:10.00 – 0:12.00")).toBeTruthy();
    expect([preview.style.left, preview.style.top]).toEqual(["340px", "50px"]);
    expect(s.media.audios.at(-1)!.src).toBe("http://fs/mix.mp3");
    expect(s.store.getSnapshot()).toMatchObject({ currentTime: 0, isPlaying: false });
  });

  it("Play from start of a chunked recording (no one file to preview) plays the range on the bar", async () => {
    const s = setup({ timeOffset: 0, totalDurationSec: 60, onEndedChunk: () => {} });
    s.press(40, RANGE);
    await s.user.click(within(s.menu()!).getByRole("menuitem", { name: "Play from start" }));
    expect(screen.queryByRole("dialog", { name: "Selection audio preview" })).toBeNull();
    expect(s.store.getSnapshot()).toMatchObject({ currentTime: 10, isPlaying: true, lastSeekMeta: { origin: "controlbar-selection-menu" } });
  });
});
