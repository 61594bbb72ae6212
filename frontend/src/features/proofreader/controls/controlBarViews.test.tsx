import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { MediaPlatformProvider } from "@/features/playback/mediaPlatform";
import { fakeMediaPlatform, type FakeNode } from "@/features/playback/testMedia";
import { installRecordingCanvas } from "@/features/playback/waveform/testCanvas";
import { savedLevelHeights } from "./controlBarChips";
import { nextShownLevel } from "./controlBarLevel";
import { overviewWindowBox } from "./controlBarOverview";
import { ProofreaderControlBar, type ProofreaderControlBarProps } from "./ProofreaderControlBar";

function setup(props: Partial<ProofreaderControlBarProps> = {}) {
  installRecordingCanvas();
  const store = createAudioSyncStore();
  const media = fakeMediaPlatform();
  let audio: HTMLAudioElement | null = null;
  render(
    <MediaPlatformProvider platform={media.platform}>
      <AudioSyncProvider store={store}>
        <ProofreaderControlBar audioSrc="http://fs/mix.mp3" duration={100} onAudioRef={(a) => (audio = a)} {...props} />
      </AudioSyncProvider>
    </MediaPlatformProvider>,
  );
  return { store, media, audio: () => audio! };
}

const chip = () => document.querySelector<HTMLButtonElement>("[data-jump-origin-chip]");

beforeEach(() => Object.assign(window, { innerWidth: 1000, innerHeight: 600 }));

describe("control bar: the way back from a jump", () => {
  it("a jump shows where it began; a click returns there, a right click forgets it", () => {
    const s = setup();
    expect(chip()).toBeNull();
    act(() => s.store.actions.seek(65.5, "text"));
    expect(chip()!.textContent).toBe("↩ 00:00:00.000");
    expect(chip()!.title).toBe("Return to 00:00:00.000 (⌘/Ctrl+Shift+J). Right-click to dismiss.");
    fireEvent.click(chip()!);
    expect(s.store.getSnapshot().currentTime).toBe(0);
    // Back again leads to where the return began.
    expect(chip()!.textContent).toBe("↩ 00:01:05.500");
    expect(fireEvent.contextMenu(chip()!)).toBe(false);
    expect(chip()).toBeNull();
    expect(s.store.getSnapshot().jumpOriginTime).toBeNull();
  });
});

describe("control bar: the recording's span and the saved levels", () => {
  // A start in local time, so the wall clock reads the same under any zone.
  const start = new Date(2026, 2, 5, 9, 30, 0).toISOString();

  it.each([
    [false, true],
    [true, false],
  ])("compact %s: the span is shown %s", (compact, shown) => {
    setup({ compact, scheduledStartAt: start, duration: 120 });
    const span = document.querySelector("[data-recording-span]");
    expect(span !== null).toBe(shown);
    if (span) expect(span.textContent).toMatch(/2026 · 09:30:00\.000–09:32:00\.000$/);
  });

  it("without a known start there is no span, and the position shows no wall clock", () => {
    setup({ scheduledStartAt: null });
    expect(document.querySelector("[data-recording-span]")).toBeNull();
    expect(screen.getByTestId("control-bar-position").textContent).toBe("00:00:00.000 / 00:01:40.000");
  });

  it.each([
    [null, "00:01:05.500 / 00:01:40.000"],
    [start, "00:01:05.500 / 00:01:40.000 · 09:31:05.500→09:31:40.000"],
  ])("with start %s the position and the waveform follow the playhead", (scheduledStartAt, text) => {
    const s = setup({ scheduledStartAt });
    act(() => s.store.actions.seek(65.5, "text"));
    expect(screen.getByTestId("control-bar-position").textContent).toBe(text);
    expect(screen.getByRole("slider", { name: "Waveform seek" }).getAttribute("aria-valuenow")).toBe("65.5");
    // The element's reports, one a frame, rewrite the texts in place: one text node each.
    for (const t of [10, 10.25, 65.5]) act(() => s.store.actions.setTimeExternal(t, "controlbar-rAF"));
    const position = screen.getByTestId("control-bar-position");
    expect(position.textContent).toBe(text);
    for (const part of position.children) expect(part.childNodes).toHaveLength(1);
  });

  it.each([
    ["levels as heights of a 14 px box", [0.5, 1, 0, 0.2], [7, 14, 0, 2.8]],
    ["a low level above 0.03 at least 2 px", [0.05, 0.03], [2, 0.42]],
    ["damaged values as 0, loud ones capped", [NaN, 3, -1], [0, 14, 0]],
    ["at most 8 bars", [1, 1, 1, 1, 1, 1, 1, 1, 1, 1], [14, 14, 14, 14, 14, 14, 14, 14]],
  ])("saved levels: %s", (_name, levels, heights) => {
    savedLevelHeights(levels).forEach((h, i) => expect(h).toBeCloseTo(heights[i]!, 9));
    expect(savedLevelHeights(levels)).toHaveLength(heights.length);
  });

  it.each([
    [null, 0],
    [[0.7], 0],
    [[0.7, 0.1, 0, 0], 4],
  ])("saved levels %j show %i bars", (levels, bars) => {
    setup({ persistedChannelLevels: levels });
    expect(document.querySelectorAll("[data-saved-levels] > span")).toHaveLength(bars);
  });
});

describe("control bar: the live level", () => {
  it.each([
    ["rises at once", 0.2, 0.6, 0.6],
    ["falls smoothly", 0.5, 0, 0.41],
    ["is kept within 0 and 1", 0.5, 3, 1],
    ["takes a damaged reading as silence", 0.5, NaN, 0.41],
  ])("%s", (_name, shown, fresh, next) => expect(nextShownLevel(shown, fresh)).toBeCloseTo(next, 9));

  it("reads the element's sound while it plays and falls back to 0 once paused", () => {
    const s = setup();
    const level = () => Number(document.querySelector<HTMLElement>("[data-level-chip]")!.dataset.level);
    const ctx = s.media.contexts[0]!;
    // The element's graph: its one way out runs through the meter's analyser.
    const tap = ctx.of("analyser")[0] as FakeNode;
    expect([tap.fftSize, tap.smoothingTimeConstant]).toEqual([1024, 0.78]);
    tap.level = 0.05;
    const el = s.audio();
    Object.defineProperty(el, "paused", { value: false, configurable: true });
    act(() => void el.dispatchEvent(new Event("play")));
    act(() => s.media.frame());
    // RMS ≈ 0.047 × 7.5.
    expect(level()).toBeCloseTo(0.352, 2);
    Object.defineProperty(el, "paused", { value: true, configurable: true });
    tap.level = 0;
    for (let i = 0; i < 60; i++) act(() => s.media.frame());
    expect(level()).toBe(0);
    // Resting: no frame is asked for until the next start.
    tap.level = 0.05;
    act(() => s.media.frame());
    expect(level()).toBe(0);
  });

  it("stays at 0, and the bar keeps working, when the element cannot be metered", () => {
    const media = fakeMediaPlatform();
    media.platform.createAudioContext = () => {
      throw new Error("no audio graph here");
    };
    render(
      <MediaPlatformProvider platform={media.platform}>
        <AudioSyncProvider store={createAudioSyncStore()}>
          <ProofreaderControlBar audioSrc="http://fs/mix.mp3" duration={100} />
        </AudioSyncProvider>
      </MediaPlatformProvider>,
    );
    const el = document.querySelector("audio")!;
    Object.defineProperty(el, "paused", { value: false, configurable: true });
    act(() => void el.dispatchEvent(new Event("play")));
    act(() => media.frame());
    expect(document.querySelector<HTMLElement>("[data-level-chip]")!.dataset.level).toBe("0.00");
    // The element's start still reached the shared state.
    expect(screen.getByRole("button", { name: "Pause" })).toBeTruthy();
  });
});

describe("control bar: the overview", () => {
  it.each([
    ["a window inside the file", { startSec: 25, durationSec: 10 }, 100, { left: 25, width: 10 }],
    ["a short window at least 2 % wide", { startSec: 50, durationSec: 0.5 }, 100, { left: 50, width: 2 }],
    ["a window over the whole file: no box", { startSec: 0, durationSec: 99.99 }, 100, null],
    ["an unknown length: no box", { startSec: 0, durationSec: 10 }, 0, null],
  ])("%s", (_name, zoom, D, box) => expect(overviewWindowBox(zoom, D)).toEqual(box));

  function strip() {
    const el = screen.getByTestId("control-bar-overview");
    el.getBoundingClientRect = () => ({ left: 100, width: 400, top: 0, height: 20, right: 500, bottom: 20, x: 100, y: 0, toJSON: () => ({}) });
    el.setPointerCapture = () => {};
    return el;
  }

  it("a click seeks to that share of the file and scrolls the transcript there", () => {
    const s = setup();
    fireEvent.pointerDown(strip(), { button: 0, clientX: 400 });
    fireEvent.pointerUp(strip(), { clientX: 400 });
    expect(s.store.getSnapshot()).toMatchObject({
      currentTime: 75,
      lastSeekMeta: { origin: "controlbar-mini-overview" },
      transcriptScrollPulse: { timeSec: 75, scrollSource: "simple-proofreader-control-bar" },
    });
  });

  it("a drag of the window's box moves the window and seeks nowhere", () => {
    const s = setup();
    act(() => s.store.actions.setWaveformZoom({ startSec: 20, durationSec: 10 }, "test"));
    expect(document.querySelector<HTMLElement>("[data-overview-window]")!.style.left).toBe("20%");
    // The box spans 180–220 px of the strip; dragged right by 40 px = 10 s.
    fireEvent.pointerDown(strip(), { button: 0, clientX: 200 });
    fireEvent.pointerMove(strip(), { clientX: 240 });
    fireEvent.pointerUp(strip(), { clientX: 240 });
    expect(s.store.getSnapshot()).toMatchObject({ currentTime: 0, waveformZoom: { startSec: 30, durationSec: 10 } });
    expect(document.querySelector<HTMLElement>("[data-overview-window]")!.style.left).toBe("30%");
  });

  it("shows the playhead and the jump origin above the strip", () => {
    const s = setup();
    act(() => s.store.actions.seek(50, "text"));
    expect(document.querySelector<HTMLElement>("[data-overview-playhead]")!.style.left).toBe("50%");
    expect(document.querySelector<HTMLElement>("[data-overview-origin]")!.style.left).toBe("0%");
  });
});

describe("control bar: the channel switches' row", () => {
  const layer = (channelIndex: number) => ({
    min: new Float32Array(8).fill(-0.5),
    max: new Float32Array(8).fill(0.5),
    duration: 100,
    color: "#f00",
    enabled: true,
    label: `Channel ${channelIndex + 1}`,
    channelIndex,
  });
  it("keeps its place while the channels' peaks load, so the bars below it do not move", () => {
    const onToggle = () => {};
    setup({ onToggleCompositeWaveformLayer: onToggle });
    const reserved = document.querySelector<HTMLElement>("[data-layer-toggles-reserved]");
    expect(reserved).not.toBeNull();
    expect(reserved!.className).toContain("invisible");
    expect(screen.queryByRole("button", { name: /Channel 1/ })).toBeNull();
  });
  it("shows a switch per enabled channel once two or more have peaks", () => {
    setup({ onToggleCompositeWaveformLayer: () => {}, channelPeakLayers: [layer(0), layer(1)] });
    expect(document.querySelector("[data-layer-toggles-reserved]")).toBeNull();
    expect(screen.getAllByRole("button", { name: /Channel [12]/ })).toHaveLength(2);
  });
});
