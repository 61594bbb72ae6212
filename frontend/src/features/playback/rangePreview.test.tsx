import { act, fireEvent, render, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installRecordingCanvas, stubElementBox } from "./waveform/testCanvas";
import { AudioSyncProvider, createAudioSyncStore } from "./audioSync";
import { MediaPlatformProvider } from "./mediaPlatform";
import { RangePreviewPlayer, formatPreviewTime, normalizeRange, previewPlacement, type RangePreviewPlayerProps } from "./RangePreviewPlayer";
import { fakeMediaPlatform, type FakeAudio } from "./testMedia";

beforeEach(() => {
  installRecordingCanvas();
  stubElementBox(200, 8, 0);
});
afterEach(() => vi.restoreAllMocks());

async function open(over: Partial<RangePreviewPlayerProps> = {}) {
  const media = fakeMediaPlatform();
  const outer = createAudioSyncStore();
  outer.actions.setTimeExternal(42, "controlbar-rAF");
  const props: RangePreviewPlayerProps = { src: "http://fs/mix.mp3", range: { start: 10, end: 12 }, onClose: vi.fn(), ...over };
  const ui = (p: RangePreviewPlayerProps) => (
    <MediaPlatformProvider platform={media.platform}>
      <AudioSyncProvider store={outer}>
        <RangePreviewPlayer {...p} />
      </AudioSyncProvider>
    </MediaPlatformProvider>
  );
  const view = render(ui(props));
  const el = () => media.audios.at(-1)!;
  // Data arrives; two frames pass; the loop and the meter attach on the next frames.
  await act(async () => {
    el().readyState = 2;
    el().dispatchEvent(new Event("loadeddata"));
  });
  for (let i = 0; i < 3; i++) await act(async () => media.frame());
  const dialog = within(document.body).getByRole("dialog", { name: "Selection audio preview" });
  return { media, outer, view, el, dialog, rerender: (p: Partial<RangePreviewPlayerProps>) => view.rerender(ui({ ...props, ...p })) };
}

describe("range preview player", () => {
  it.each([
    [{ start: 12, end: 10 }, { start: 10, end: 12 }],
    [{ start: 5, end: 5 }, { start: 5, end: 5.05 }],
    [{ start: 5, end: Number.NaN }, { start: 5, end: 5.05 }],
    [{ start: -2, end: 1 }, { start: 0, end: 1 }],
  ])("normalises %o", (range, expected) => {
    const r = normalizeRange(range);
    expect(r.start).toBeCloseTo(expected.start, 9);
    expect(r.end).toBeCloseTo(expected.end, 9);
  });

  it.each([
    [{ left: 990, top: 690 }, { left: 672, top: 452 }],
    [null, { right: 16, bottom: 16 }],
    [{ left: -5, top: -50 }, { left: 8, top: 8 }],
  ])("places the window for anchor %o", (anchor, expected) => {
    expect(previewPlacement(anchor, { width: 1000, height: 700 })).toEqual(expected);
  });

  it.each([
    [0, "0:00.00"],
    [61.239, "1:01.23"],
    [9.999, "0:09.99"],
  ])("formats %d s as %s", (t, text) => {
    expect(formatPreviewTime(t)).toBe(text);
  });

  it("plays from the range's start and stops, rewound, just before its end", async () => {
    const p = await open();
    const el = p.el();
    expect(el.crossOrigin).toBe("anonymous");
    expect(el.currentTime).toBe(10);
    expect(el.paused).toBe(false);
    await act(async () => {
      el.currentTime = 11;
      el.dispatchEvent(new Event("timeupdate"));
    });
    expect(p.dialog.querySelector("[data-preview-elapsed]")!.textContent).toBe("0:01.00");
    await act(async () => {
      el.currentTime = 11.98;
      el.dispatchEvent(new Event("timeupdate"));
    });
    expect(el.paused).toBe(true);
    expect(el.currentTime).toBe(10);
    expect(p.dialog.querySelector("[data-preview-elapsed]")!.textContent).toBe("0:00.00");
    expect(within(p.dialog).getByLabelText("Play preview")).toBeTruthy();
    // The page's playhead never moved.
    expect(p.outer.getSnapshot().currentTime).toBe(42);
  });

  it("stops on time between time updates", async () => {
    const p = await open();
    p.el().currentTime = 12.01;
    await act(async () => p.media.frame());
    expect(p.el().paused).toBe(true);
    expect(p.el().currentTime).toBe(10);
  });

  it("scrubs to the far right: the range's end, the full length shown", async () => {
    const p = await open();
    const bar = within(p.dialog).getByRole("slider", { name: "Preview position" });
    await act(async () => fireEvent.pointerDown(bar, { clientX: 500, pointerId: 1 }));
    expect(p.el().currentTime).toBe(12);
    expect(bar.getAttribute("aria-valuenow")).toBe("1000");
    expect(p.outer.getSnapshot().currentTime).toBe(42);
  });

  it.each([
    ["no mix peaks: no mini waveform", undefined, false],
    ["one bin: an empty dark canvas", { min: [-0.5], max: [0.5], duration: 30 }, true],
  ])("%s", async (_name, mixPeaks, shown) => {
    const p = await open({ mixPeaks });
    expect(within(p.dialog).queryByLabelText("Waveform for selection") !== null).toBe(shown);
  });

  it("releases the old element and its meter when the range changes", async () => {
    const p = await open();
    const first = p.el();
    const ctx = p.media.contexts[0];
    expect(ctx).toBeDefined();
    p.rerender({ range: { start: 20, end: 22 } });
    expect(first.paused).toBe(true);
    expect(first.src).toBe("");
    expect(first.loads).toBeGreaterThan(0);
    expect(ctx!.state).toBe("closed");
    expect(p.media.audios).toHaveLength(2);
  });

  it("stays open and silent when the audio cannot load", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const media = fakeMediaPlatform();
    render(
      <MediaPlatformProvider platform={media.platform}>
        <RangePreviewPlayer src="http://fs/gone.mp3" range={{ start: 1, end: 3 }} onClose={() => {}} />
      </MediaPlatformProvider>,
    );
    await act(async () => (media.audios[0] as FakeAudio).fail());
    expect(within(document.body).getByRole("dialog")).toBeTruthy();
    expect(media.audios[0]!.playCalls).toBe(0);
    expect(console.warn).toHaveBeenCalledWith("[qeb:fe] range preview:", "audio load failed");
  });
});
