import { act, fireEvent, render, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { CompositeChannelWaveform } from "./CompositeChannelWaveform";
import { installRecordingCanvas, stubElementBox, type RecordingContext } from "./testCanvas";
import {
  GAIN_CAP,
  compositeGain,
  compositeWindow,
  loudestPeak,
  type ChannelPeakLayer,
} from "./waveformMath";

const HEIGHT = 64;
const MID = HEIGHT / 2;
let recorder: (c: HTMLCanvasElement) => RecordingContext;

beforeEach(() => {
  recorder = installRecordingCanvas();
  stubElementBox(400, HEIGHT);
});

function layer(over: Partial<ChannelPeakLayer> & { level?: number }): ChannelPeakLayer {
  const level = over.level ?? 0.5;
  return {
    min: new Float32Array(4).fill(-level),
    max: new Float32Array(4).fill(level),
    duration: 10,
    color: "#3b82f6",
    enabled: true,
    label: "A",
    channelIndex: 0,
    ...over,
  };
}

function draw(channels: ChannelPeakLayer[], props: Partial<Parameters<typeof CompositeChannelWaveform>[0]> = {}) {
  const onSeek = vi.fn();
  const onSelectionChange = vi.fn();
  const onWindowChange = vi.fn();
  const view = render(
    <CompositeChannelWaveform
      channels={channels}
      currentTime={0}
      duration={10}
      height={HEIGHT}
      onSeek={onSeek}
      onSelectionChange={onSelectionChange}
      onWindowChange={onWindowChange}
      {...props}
    />,
  );
  const base = recorder(view.container.querySelector<HTMLCanvasElement>('canvas[data-layer="peaks"]')!);
  const overlay = recorder(view.container.querySelector<HTMLCanvasElement>('canvas[data-layer="playhead"]')!);
  const slider = within(view.container).getByRole("slider", { name: "Waveform seek" });
  return { view, base, overlay, slider, onSeek, onSelectionChange, onWindowChange };
}

const barHeights = (ctx: RecordingContext, colour: string) => ctx.filled(colour).map((r) => r.h);

describe("composite channel waveform", () => {
  it("draws a layer at volume 0 faintly and flat", () => {
    const { base } = draw([layer({ volume: 0 })]);
    const bars = base.filled("#3b82f6");
    expect(bars).toHaveLength(4);
    for (const b of bars) {
      expect(b.alpha).toBeCloseTo(0.38, 2);
      expect(b.h).toBe(0);
    }
  });

  it("draws a layer at volume 2 twice as tall, lowering the gain of every layer", () => {
    const quiet = draw([layer({}), layer({ color: "#10b981", channelIndex: 1, volume: 1 })]).base;
    const [hA1] = barHeights(quiet, "#3b82f6");
    const loud = draw([layer({}), layer({ color: "#10b981", channelIndex: 1, volume: 2 })]).base;
    const [hA2] = barHeights(loud, "#3b82f6");
    const [hB2] = barHeights(loud, "#10b981");
    expect(hA2).toBeCloseTo(hA1! / 2, 6);
    expect(hB2).toBeCloseTo(2 * hA2!, 6);
  });

  it("fills the loud layer to 0.97 of the half height times the boost beside a silent one", () => {
    const { base } = draw([layer({ level: 0 }), layer({ color: "#10b981", level: 0.5 })]);
    const [h] = barHeights(base, "#10b981");
    expect(h).toBeCloseTo(2 * MID * 0.97 * 2.6, 4);
  });

  it.each([
    ["silence alone is capped", [layer({ level: 0 })], GAIN_CAP * 2.6],
    ["a loud layer decides", [layer({ level: 0 }), layer({ level: 0.5 })], ((MID * 0.97) / 0.5) * 2.6],
    ["a hidden loud layer does not count", [layer({ level: 0.5 }), layer({ level: 0.9, showOnComposite: false })], ((MID * 0.97) / 0.5) * 2.6],
    ["a disabled layer does not count", [layer({ level: 0.5 }), layer({ level: 0.9, enabled: false })], ((MID * 0.97) / 0.5) * 2.6],
  ])("gain: %s", (_name, layers, gain) => {
    const win = compositeWindow(10, layers);
    expect(compositeGain(loudestPeak(layers, win), HEIGHT, 2.6)).toBeCloseTo(gain, 4);
  });

  it("folds more bins than pixels into one bar per pixel, keeping each column's loudest bin", () => {
    const min = new Float32Array(4000).fill(-0.1);
    const max = new Float32Array(4000).fill(0.1);
    max[1234] = 0.8;
    const { base } = draw([layer({ min, max })], { displayAmplitudeBoost: 1 });
    const bars = base.filled("#3b82f6");
    expect(bars).toHaveLength(400);
    const tallest = bars.reduce((a, b) => (b.h > a.h ? b : a));
    expect(tallest.x).toBe(123);
    expect(tallest.h).toBeCloseTo(MID * 0.97 + (MID * 0.97) / 8, 4);
  });

  it("leaves a hidden layer out of the drawing and dims its legend dot", () => {
    const { base, view } = draw([layer({}), layer({ color: "#10b981", channelIndex: 1, label: "Bea", showOnComposite: false })]);
    expect(base.filled("#10b981")).toHaveLength(0);
    const dot = view.container.querySelector<HTMLElement>('[data-composite-legend] [data-channel="1"]')!;
    expect(dot.title).toBe("Bea (hidden on waveform)");
    expect(dot.style.opacity).toBe("0.25");
  });

  it("treats a drag of 0.08 s as a click: no selection, seek to where it began", () => {
    // 400 px over 10 s: 0.08 s is 3.2 px.
    const { slider, onSeek, onSelectionChange } = draw([layer({})]);
    fireEvent.mouseDown(slider, { clientX: 100, button: 0 });
    fireEvent.mouseMove(slider, { clientX: 103.2 });
    fireEvent.mouseUp(slider, { clientX: 103.2 });
    expect(onSeek.mock.calls).toEqual([[2.5], [2.5]]);
    expect(onSelectionChange.mock.calls).toEqual([[null]]);
  });

  it("reports a longer drag as a selection, lower time first", () => {
    const { slider, onSelectionChange } = draw([layer({})]);
    fireEvent.mouseDown(slider, { clientX: 200, button: 0 });
    fireEvent.mouseMove(slider, { clientX: 100 });
    fireEvent.mouseUp(slider, { clientX: 100 });
    expect(onSelectionChange).toHaveBeenLastCalledWith({ start: 2.5, end: 5 });
  });

  it("zooms in around the pointer with Ctrl and the wheel", () => {
    const { slider, onWindowChange } = draw([layer({ duration: 600 })], { duration: 600, windowStartSec: 120, windowDurationSec: 60 });
    act(() => {
      slider.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, ctrlKey: true, clientX: 0, bubbles: true, cancelable: true }));
    });
    const [start, length] = onWindowChange.mock.calls[0]!;
    expect(start).toBeCloseTo(120, 6);
    expect(length).toBeCloseTo(60 / 1.12, 6);
  });

  it("lets a plain wheel turn scroll the page", () => {
    const { slider, onWindowChange } = draw([layer({})]);
    const e = new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true });
    slider.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
    expect(onWindowChange).not.toHaveBeenCalled();
  });

  it.each([
    ["ArrowRight stops at the total", 10, 8, { key: "ArrowRight" }, 10],
    ["ArrowRight takes the first layer's length without a duration", 0, 8, { key: "ArrowRight" }, 10],
    ["ArrowLeft steps 5 s back", 10, 7, { key: "ArrowLeft" }, 2],
    ["ArrowLeft stops at 0", 10, 3, { key: "ArrowLeft" }, 0],
    ["Shift and Cmd/Ctrl do not change the step", 10, 7, { key: "ArrowLeft", shiftKey: true, ctrlKey: true }, 2],
  ])("focused: %s", (_name, duration, at, init, expected) => {
    const { slider, onSeek } = draw([layer({ duration: 10 })], { duration, currentTime: at });
    act(() => slider.focus());
    fireEvent.keyDown(slider, init);
    expect(onSeek).toHaveBeenCalledWith(expected);
  });

  it("leaves the arrows alone when it does not have the focus, and only the focused one of two answers", () => {
    const first = draw([layer({})], { currentTime: 5 });
    const second = draw([layer({})], { currentTime: 5 });
    const press = () => {
      const e = new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(press()).toBe(false);
    act(() => first.slider.focus());
    expect(press()).toBe(true);
    act(() => first.slider.blur());
    expect(press()).toBe(false);
    act(() => second.slider.focus());
    press();
    expect(first.onSeek).toHaveBeenCalledTimes(1);
    expect(second.onSeek).toHaveBeenCalledTimes(1);
    // Unmounted while focused, it leaves nothing bound.
    second.view.unmount();
    expect(press()).toBe(false);
  });

  it("repaints only the playhead layer when the time moves", () => {
    const channels = [layer({})];
    const props = { channels, duration: 10, height: HEIGHT, onSeek: () => {} };
    const { view, base, overlay } = draw(channels);
    const drawn = base.rects.length;
    view.rerender(<CompositeChannelWaveform {...props} currentTime={5} />);
    view.rerender(<CompositeChannelWaveform {...props} currentTime={6} />);
    expect(base.rects.length).toBe(drawn);
    const playhead = overlay.filled("#f43f5e");
    expect(playhead).toHaveLength(1);
    expect(playhead[0]!.x).toBeCloseTo(240 - 1.25, 6);
  });

  // The playhead moves by repainting the strips it leaves and enters; near the marker, or with
  // another window, the overlay is drawn whole. Either way the overlay ends with one playhead at
  // the time and the marker intact.
  it.each([
    { name: "moves along", times: [1, 2, 3], marker: null, full: 1, strips: 2 },
    { name: "steps back", times: [6, 2], marker: null, full: 1, strips: 1 },
    { name: "stays put", times: [4, 4, 4], marker: null, full: 1, strips: 0 },
    { name: "passes the marker", times: [4, 4.95, 5.05, 7, 8], marker: 5, full: 4, strips: 1 },
    { name: "has no time for a moment", times: [3, Number.NaN, 4], marker: null, full: 1, strips: 1 },
  ])("the playhead $name", ({ times, marker, full, strips }) => {
    const source = timeSource(times[0]!);
    const { overlay, slider } = draw([layer({})], { playhead: source, markerTime: marker });
    const clearsBefore = overlay.clears;
    const stripsBefore = overlay.clearedWidths.filter((w) => w < 20).length;
    for (const t of times.slice(1)) act(() => source.set(t));
    const last = times[times.length - 1]!;
    expect(overlay.clears - clearsBefore + 1).toBe(full + strips);
    expect(overlay.clearedWidths.filter((w) => w < 20).length - stripsBefore).toBe(strips);
    const lines = overlay.filled("#f43f5e");
    expect(lines).toHaveLength(1);
    expect(lines[0]!.x + 1.25).toBeCloseTo((last / 10) * 400, 6);
    expect(overlay.filled("#c4b5fd")).toHaveLength(marker === null ? 0 : 1);
    expect(slider.getAttribute("aria-valuenow")).toBe(String(last));
  });

  it("follows a time source without rendering, and drops it on unmount", () => {
    const source = timeSource(1);
    const renders = vi.fn();
    const Probe = () => {
      renders();
      return <CompositeChannelWaveform channels={[layer({})]} playhead={source} duration={10} height={HEIGHT} onSeek={() => {}} />;
    };
    const view = render(<Probe />);
    const overlay = recorder(view.container.querySelector<HTMLCanvasElement>('canvas[data-layer="playhead"]')!);
    act(() => source.set(5));
    expect(renders).toHaveBeenCalledTimes(1);
    expect(overlay.filled("#f43f5e")[0]!.x).toBeCloseTo(200 - 1.25, 6);
    view.unmount();
    expect(source.listeners.size).toBe(0);
  });
});

function timeSource(t0: number) {
  let t = t0;
  const listeners = new Set<() => void>();
  return {
    listeners,
    get: () => t,
    subscribe(fn: () => void) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    set(next: number) {
      t = next;
      listeners.forEach((fn) => fn());
    },
  };
}
