// The wheel zoom and the marker, shared by the overview bar and the composite: each case runs on
// both views, so neither can drift from the other.
import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { CompositeChannelWaveform } from "./CompositeChannelWaveform";
import { installRecordingCanvas, stubElementBox, type RecordingContext } from "./testCanvas";
import { WaveformBar } from "./WaveformBar";
import type { WindowChangeHandler } from "./useWheelZoom";

let recorder: (c: HTMLCanvasElement) => RecordingContext;
beforeEach(() => {
  recorder = installRecordingCanvas();
  stubElementBox(400, 64);
  vi.spyOn(console, "log").mockImplementation(() => {});
});

interface ViewProps {
  total: number;
  start: number;
  length: number;
  markerTime?: number | null;
  onWindowChange?: WindowChangeHandler;
}

const views: [string, (p: ViewProps) => { box: HTMLElement; canvas: HTMLCanvasElement }][] = [
  [
    "overview bar",
    (p) => {
      const view = render(
        <WaveformBar currentTime={0} durationHint={p.total} requirePrecomputed windowStartSec={p.start} windowDurationSec={p.length} markerTime={p.markerTime} onWindowChange={p.onWindowChange} />,
      );
      const canvas = view.container.querySelector("canvas")!;
      return { box: canvas.parentElement!, canvas };
    },
  ],
  [
    "composite",
    (p) => {
      const layer = { min: new Float32Array(4), max: new Float32Array(4), duration: p.total, color: "#fff", enabled: true, label: "A", channelIndex: 0 };
      const view = render(
        <CompositeChannelWaveform channels={[layer]} currentTime={0} duration={p.total} onSeek={() => {}} windowStartSec={p.start} windowDurationSec={p.length} markerTime={p.markerTime} onWindowChange={p.onWindowChange} />,
      );
      return { box: view.container.querySelector<HTMLElement>("[data-composite-waveform]")!, canvas: view.container.querySelector<HTMLCanvasElement>('canvas[data-layer="playhead"]')! };
    },
  ],
];

describe.each(views)("%s", (_name, mount) => {
  it.each([
    // name, window, wheel, handled, expected [start, length]
    ["Ctrl zooms in around the pointer", { total: 600, start: 120, length: 60 }, { deltaY: -100, ctrlKey: true, clientX: 200 }, true, [120 + 30 - 30 / 1.12, 60 / 1.12]],
    ["Cmd zooms out, held inside the timeline", { total: 600, start: 560, length: 40 }, { deltaY: 100, metaKey: true, clientX: 400 }, true, [600 - 40 * 1.12, 40 * 1.12]],
    ["zoom stops at the two-second floor", { total: 600, start: 100, length: 2 }, { deltaY: -100, ctrlKey: true, clientX: 0 }, true, [100, 2]],
    ["Shift pans by the turn", { total: 600, start: 100, length: 44 }, { deltaY: 110, shiftKey: true }, true, [122, 44]],
    ["Shift pans no further than the end", { total: 60, start: 45, length: 10 }, { deltaY: 220, shiftKey: true }, true, [50, 10]],
    ["a plain turn scrolls the page", { total: 600, start: 0, length: 60 }, { deltaY: 100 }, false, null],
  ] as const)("%s", (_case, win, wheel, handled, expected) => {
    const onWindowChange = vi.fn();
    const { box } = mount({ ...win, onWindowChange });
    const e = new WheelEvent("wheel", { ...wheel, bubbles: true, cancelable: true });
    act(() => void box.dispatchEvent(e));
    expect(e.defaultPrevented).toBe(handled);
    if (!expected) return expect(onWindowChange).not.toHaveBeenCalled();
    const [start, length] = onWindowChange.mock.calls[0]!;
    expect(start).toBeCloseTo(expected[0], 6);
    expect(length).toBeCloseTo(expected[1], 6);
  });

  it("lets the wheel pass without a window handler", () => {
    const { box } = mount({ total: 600, start: 0, length: 60 });
    const e = new WheelEvent("wheel", { deltaY: -100, ctrlKey: true, bubbles: true, cancelable: true });
    box.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
  });

  it.each([
    ["inside the window", 30, 1],
    ["a millisecond past its end", 60.0005, 1],
    ["before the window", 9, 0],
    ["not set", null, 0],
  ] as const)("draws the marker's foot only when it is %s", (_case, markerTime, feet) => {
    const { canvas } = mount({ total: 100, start: 10, length: 50, markerTime });
    expect(recorder(canvas).filled("#c4b5fd")).toHaveLength(feet);
  });
});

it("leaves the bar's window alone while its length is unknown", () => {
  const onWindowChange = vi.fn();
  const { box } = views[0]![1]({ total: 0, start: 0, length: 60, onWindowChange });
  const e = new WheelEvent("wheel", { deltaY: -100, ctrlKey: true, bubbles: true, cancelable: true });
  box.dispatchEvent(e);
  expect(e.defaultPrevented).toBe(false);
  expect(onWindowChange).not.toHaveBeenCalled();
});
