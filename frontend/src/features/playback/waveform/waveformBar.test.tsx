import { act, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installRecordingCanvas, stubElementBox, type RecordingContext } from "./testCanvas";
import { WaveformBar } from "./WaveformBar";
import { envelope, isLocalFileServerUrl, type WaveformBarLoader } from "./barPeaks";
import { barWindow, barXToTime, timeToX } from "./waveformMath";

let recorder: (c: HTMLCanvasElement) => RecordingContext;
beforeEach(() => {
  recorder = installRecordingCanvas();
  stubElementBox(400, 80);
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function loader(over: Partial<WaveformBarLoader> = {}) {
  const calls: string[] = [];
  const l: WaveformBarLoader = {
    readFileBytes: vi.fn(async (p: string) => {
      calls.push(`read ${p}`);
      throw new Error("denied");
    }),
    fetch: vi.fn(async (u: string) => {
      calls.push(`fetch ${u}`);
      throw new Error("offline");
    }),
    decode: vi.fn(async () => ({ channels: [new Float32Array([0.5, -0.5, 0.25, -0.25])], duration: 4 })),
    ...over,
  };
  return { l, calls };
}

describe("waveform bar", () => {
  it.each([
    ["http://localhost:17620/files?path=%2Fa%2Fb.mp3", "/a/b.mp3"],
    ["http://127.0.0.1:17620/other?path=%2Fa", null],
    ["not a url", null],
  ])("isLocalFileServerUrl(%s)", (url, expected) => {
    expect(isLocalFileServerUrl(url)).toBe(expected);
  });

  it.each([
    ["no length gives an empty window", barWindow(undefined, 0), { total: 0, start: 0, length: 0, end: 0 }],
    ["the hint stands in for the peaks", barWindow(undefined, 30), { total: 30, start: 0, length: 30, end: 30 }],
    ["a window inside the peaks", barWindow(60, 10, 20, 10), { total: 60, start: 20, length: 10, end: 30 }],
  ])("%s", (_name, got, expected) => {
    expect(got).toEqual(expected);
  });

  it("maps times to pixels and back", () => {
    const w = barWindow(60, 0, 20, 10);
    expect(timeToX(25, w, 400)).toBe(200);
    expect(barXToTime(200, w, 400)).toBe(25);
    expect(barXToTime(-50, w, 400)).toBe(20);
  });

  it("gives a mono file the envelope of a stereo file with equal channels", () => {
    const mono = new Float32Array([0.1, -0.4, 0.3, 0.2, -0.1, 0.05]);
    expect(envelope([mono], 3)).toEqual(envelope([mono, mono.slice()], 3));
  });

  it("loads nothing and draws no peaks when stored peaks are required but missing", () => {
    const { l } = loader();
    const view = render(
      <WaveformBar src="http://127.0.0.1:17620/files?path=%2Fa.mp3" currentTime={5} durationHint={10} segments={[{ start: 1, end: 2 }]} requirePrecomputed loader={l} />,
    );
    expect(l.fetch).not.toHaveBeenCalled();
    expect(l.readFileBytes).not.toHaveBeenCalled();
    const ctx = recorder(view.container.querySelector("canvas")!);
    expect(ctx.filled("#1f2937")).toHaveLength(1);
    expect(ctx.filled("#10b98133")).toHaveLength(1);
    expect(ctx.filled("#ef4444")).toHaveLength(1);
    expect(ctx.lines.filter((l) => l.stroke === "#60a5fa")).toHaveLength(0);
  });

  it("falls back from a blob URL to the URL step and then to the file, in that order", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    stubElementBox(600, 80); // the first measure keeps the width, so one load runs
    const { l, calls } = loader();
    const view = render(<WaveformBar src="blob:qeb://x/1" filePath="/rec/a.mp3" currentTime={0} loader={l} />);
    await waitFor(() => expect(view.getByText("Waveform failed to load")).toBeTruthy());
    expect(calls).toEqual(["fetch blob:qeb://x/1", "read /rec/a.mp3"]);
    const texts = warn.mock.calls.map((c) => String(c[0]));
    expect(texts[0]).toBe("WaveformBar: blob URL fetch/decode failed");
    expect(texts[1]).toMatch(/^WaveformBar: /);
    expect((warn.mock.calls[1]![1] as { error: Error }).error.message).toBe("non-http-src");
    expect(console.error).toHaveBeenCalledWith("WaveformBar: failed to load waveform after all strategies", { src: "blob:qeb://x/1", filePath: "/rec/a.mp3" });
  });

  it("drops the result of a load whose source has changed", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const decode = vi.fn(async (bytes: ArrayBuffer) => {
      if (bytes.byteLength === 1) await gate;
      return { channels: [new Float32Array(bytes.byteLength === 1 ? [0.9, -0.9] : [0.1, -0.1])], duration: bytes.byteLength };
    });
    const fetchFn = vi.fn(async (u: string) => new Response(new Uint8Array(u.includes("old") ? 1 : 2)));
    const l: WaveformBarLoader = { readFileBytes: () => Promise.reject(new Error("x")), fetch: fetchFn, decode };
    const view = render(<WaveformBar src="http://h/old.mp3" currentTime={0} loader={l} />);
    await waitFor(() => expect(decode).toHaveBeenCalledTimes(1));
    view.rerender(<WaveformBar src="http://h/new.mp3" currentTime={0} loader={l} />);
    await waitFor(() => expect(view.container.querySelector('[data-status="ready"]')).not.toBeNull());
    await act(async () => release());
    // The newer file (2 bytes → 2 s) stays; the old run (1 s) must not replace it.
    const ctx = recorder(view.container.querySelector("canvas")!);
    view.rerender(<WaveformBar src="http://h/new.mp3" currentTime={1} loader={l} />);
    const head = ctx.filled("#ef4444").at(-1)!;
    expect(head.x + 1.25).toBeCloseTo(200, 0);
  });

  describe("pointer", () => {
    const props = { currentTime: 7, durationHint: 10, requirePrecomputed: true };
    it("treats a 3-pixel drag as a click", () => {
      const onSeek = vi.fn();
      const onSelectionChange = vi.fn();
      const view = render(<WaveformBar {...props} onSeek={onSeek} onSelectionChange={onSelectionChange} />);
      const box = view.container.querySelector("canvas")!.parentElement!;
      fireEvent.mouseDown(box, { clientX: 100 });
      fireEvent.mouseMove(box, { clientX: 103 });
      fireEvent.mouseUp(box, { clientX: 103 });
      fireEvent.click(box, { clientX: 103, detail: 1 });
      expect(onSelectionChange).not.toHaveBeenCalled();
      expect(onSeek).toHaveBeenCalledWith(103 / 40);
    });

    it("clears a selection shorter than 0.05 s and seeks where the button came up", () => {
      const onSeek = vi.fn();
      const onSelectionChange = vi.fn();
      const view = render(<WaveformBar {...props} durationHint={0.5} onSeek={onSeek} onSelectionChange={onSelectionChange} />);
      const box = view.container.querySelector("canvas")!.parentElement!;
      // 400 px over 0.5 s: 32 px is 0.04 s.
      fireEvent.mouseDown(box, { clientX: 100 });
      fireEvent.mouseMove(box, { clientX: 110 });
      fireEvent.mouseMove(box, { clientX: 132 });
      fireEvent.mouseUp(box, { clientX: 132 });
      fireEvent.click(box, { clientX: 132, detail: 1 });
      expect(onSelectionChange).toHaveBeenLastCalledWith(null);
      expect(onSeek).toHaveBeenCalledWith(0.165);
    });

    it("marks the end at the playhead on a double click with Cmd", () => {
      const onMark = vi.fn();
      const onMarkEnd = vi.fn();
      const view = render(<WaveformBar {...props} onMark={onMark} onMarkEnd={onMarkEnd} />);
      fireEvent.doubleClick(view.container.querySelector("canvas")!.parentElement!, { clientX: 10, metaKey: true });
      expect(onMarkEnd).toHaveBeenCalledWith(7);
      expect(onMark).not.toHaveBeenCalled();
    });
  });
});
