import { act, render, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";
import { AudioSyncProvider, createAudioSyncStore } from "../audioSync";
import { ChannelLane } from "./ChannelLane";
import { installRecordingCanvas, stubElementBox, type RecordingContext } from "./testCanvas";

let recorder: (c: HTMLCanvasElement) => RecordingContext;
beforeEach(() => {
  recorder = installRecordingCanvas();
  stubElementBox(300, 40);
});

const peaksReply = (level: number, bins = 3) => ({ bins, duration: 30, min: Array(bins).fill(-level), max: Array(bins).fill(level) });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup(handler: (args: Record<string, unknown> | undefined) => unknown) {
  const fake = createFakeNative({ compute_waveform_peaks_for_channel: handler });
  const store = createAudioSyncStore();
  const wrap = (ui: ReactNode) => (
    <NativeProvider native={fake.native}>
      <AudioSyncProvider store={store}>{ui}</AudioSyncProvider>
    </NativeProvider>
  );
  return { fake, store, wrap };
}

const canvases = (container: HTMLElement) => [...container.querySelectorAll("canvas")].map((c) => recorder(c));

describe("channel lane", () => {
  it.each([
    ["a channel's own file holds it as channel 0", "/rec/split/ch4.mp3", 0],
    ["a recorder file holds every channel in place", "/rec/REC.TRM", 3],
  ])("%s", async (_name, filePath, decodeChannel) => {
    const { fake, wrap } = setup(() => peaksReply(0.5));
    render(wrap(<ChannelLane channelIndex={3} label="D" filePath={filePath} duration={30} enabled />));
    await waitFor(() => expect(fake.callsOf("compute_waveform_peaks_for_channel")).toHaveLength(1));
    expect(fake.calls[0]!.args).toEqual({ filePath, channelIndex: decodeChannel, maxBins: 1500 });
  });

  it("draws a disabled channel grey at half opacity, with the playhead", async () => {
    const { store, wrap } = setup(() => peaksReply(0.5));
    const view = render(wrap(<ChannelLane channelIndex={0} label="A" filePath="/a.mp3" duration={30} enabled={false} />));
    await waitFor(() => expect(view.container.querySelector('[data-lane-state="ready"]')).not.toBeNull());
    act(() => store.actions.setTimeExternal(15, "controlbar-rAF"));
    const [base, overlay] = canvases(view.container);
    const bars = base!.filled("#374151");
    expect(bars).toHaveLength(3);
    expect(bars.every((b) => b.alpha === 0.5)).toBe(true);
    expect(overlay!.filled("#ef4444").map((r) => r.x)).toEqual([149]);
  });

  it("drops a reply for a path it no longer shows", async () => {
    const first = deferred<unknown>();
    const { wrap } = setup((args) => (args!.filePath === "/old.mp3" ? first.promise : peaksReply(0.2, 5)));
    const view = render(wrap(<ChannelLane channelIndex={0} label="A" filePath="/old.mp3" duration={30} enabled />));
    view.rerender(wrap(<ChannelLane channelIndex={0} label="A" filePath="/new.mp3" duration={30} enabled />));
    await waitFor(() => expect(view.container.querySelector('[data-lane-state="ready"]')).not.toBeNull());
    await act(async () => first.resolve(peaksReply(0.9, 2)));
    const [base] = canvases(view.container);
    expect(base!.filled("#4b5563").slice(-5)).toHaveLength(5);
    expect(base!.filled("#4b5563").at(-1)!.h).toBeCloseTo(0.4 * 24, 5);
  });

  it.each([
    ["a failed decode", () => Promise.reject("Failed to open: /gone.mp3")],
    ["a reply with no bins", () => ({ bins: 0, duration: 0, min: [], max: [] })],
  ])("shows the lane as unavailable after %s", async (_name, handler) => {
    const { wrap } = setup(handler);
    const view = render(wrap(<ChannelLane channelIndex={1} label="B" filePath="/gone.mp3" duration={30} enabled />));
    await waitFor(() => expect(view.getByText("Waveform unavailable")).toBeTruthy());
  });

  it("draws non-finite stored values as silence", () => {
    const { fake, wrap } = setup(() => peaksReply(0.5));
    const precomputed = { min: new Float32Array([Number.NaN, -0.5]), max: new Float32Array([Number.NaN, 0.5]), duration: 30 };
    const view = render(wrap(<ChannelLane channelIndex={0} label="A" filePath="/a.mp3" duration={30} enabled precomputed={precomputed} />));
    const [base] = canvases(view.container);
    const bars = base!.filled("#4b5563");
    expect(bars.map((b) => b.h)).toEqual([0, 24]);
    expect(fake.calls).toHaveLength(0);
  });
});
