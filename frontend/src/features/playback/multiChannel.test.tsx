import { act, fireEvent, render, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import type { AudioChunkRow } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { installRecordingCanvas, stubElementBox } from "./waveform/testCanvas";
import { AudioSyncProvider, createAudioSyncStore } from "./audioSync";
import type { ChannelConfigEntry, ChannelFiles } from "./channelConfig";
import { MediaPlatformProvider } from "./mediaPlatform";
import { MultiChannel, type MultiChannelProps } from "./MultiChannel";
import { FakeAudio, fakeMediaPlatform, type FakeAudioContext, type FakeNode } from "./testMedia";

const SPLIT: ChannelFiles = { allMixPath: "/s/mix.mp3", channelPaths: ["/s/ch1.mp3", "/s/ch2.mp3", "/s/ch3.mp3", "/s/ch4.mp3"] };
const TRM: ChannelFiles = { allMixPath: "/rec/REC.TRM" };
const entry = (index: number, over: Partial<ChannelConfigEntry> = {}): ChannelConfigEntry => ({
  index,
  label: `Channel ${index + 1}`,
  path: "",
  enabled: true,
  volume: 1,
  ...over,
});

beforeEach(() => {
  installRecordingCanvas();
  stubElementBox(300, 40);
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function setup(o: { probe?: () => unknown } = {}) {
  const media = fakeMediaPlatform();
  const fake = createFakeNative({
    ffprobe_audio: o.probe ?? (() => ({ streams: [{ index: 0, codec_type: "audio", channels: 4 }] })),
    compute_waveform_peaks_for_channel: () => ({ bins: 2, duration: 60, min: [-0.2, -0.2], max: [0.2, 0.2] }),
  });
  const store = createAudioSyncStore();
  const main = new FakeAudio();
  const audioRef = { current: main as unknown as HTMLAudioElement };
  const reports: ChannelConfigEntry[][] = [];
  const wrap = (ui: ReactNode) => (
    <NativeProvider native={fake.native}>
      <MediaPlatformProvider platform={media.platform}>
        <AudioSyncProvider store={store}>{ui}</AudioSyncProvider>
      </MediaPlatformProvider>
    </NativeProvider>
  );
  const props = (over: Partial<MultiChannelProps>): MultiChannelProps => ({
    transcript: { id: "t1" },
    channelFiles: SPLIT,
    audioRef,
    duration: 60,
    onChannelConfigChange: (l) => reports.push(l),
    ...over,
  });
  const mount = (over: Partial<MultiChannelProps> = {}) => {
    const view = render(wrap(<MultiChannel {...props(over)} />));
    return { ...view, update: (more: Partial<MultiChannelProps>) => view.rerender(wrap(<MultiChannel {...props({ ...over, ...more })} />)) };
  };
  const channelElements = () => media.audios;
  const ctx = () => media.contexts[0] as unknown as FakeAudioContext;
  const gains = () => ctx().of("gain").filter((g) => g.connections.some((c) => (c.to as { kind?: string }).kind === "analyser"));
  return { media, fake, store, main, reports, mount, channelElements, ctx, gains };
}

describe("multi-channel playback: split recordings", () => {
  it("makes an element per channel and starts only the enabled ones at the main position", async () => {
    const s = setup();
    s.mount({ initialChannelConfig: [entry(2, { enabled: false })] });
    await waitFor(() => expect(s.channelElements()).toHaveLength(4));
    expect(s.channelElements().every((a) => a.crossOrigin === "anonymous" && a.src.includes("token=tok"))).toBe(true);
    s.main.currentTime = 12.5;
    await act(async () => void (await s.main.play()));
    expect(s.channelElements().map((a) => [a.paused, a.currentTime])).toEqual([
      [false, 12.5],
      [false, 12.5],
      [true, 0],
      [false, 12.5],
    ]);
    // The stored flags were applied and reported once, after the render that built the list.
    expect(s.reports).toHaveLength(1);
    expect(s.reports[0]!.map((e) => e.enabled)).toEqual([true, true, false, true]);
  });

  it("aligns every channel, disabled ones included, when the paused main element jumps", async () => {
    const s = setup();
    s.mount({ initialChannelConfig: [entry(1, { enabled: false })] });
    await waitFor(() => expect(s.channelElements()).toHaveLength(4));
    act(() => s.main.seekTo(40));
    expect(s.channelElements().map((a) => a.currentTime)).toEqual([40, 40, 40, 40]);
  });

  it("pauses all on 'Turn off all channels' and starts all in step on 'Turn on all'", async () => {
    const s = setup();
    const view = s.mount();
    await waitFor(() => expect(s.channelElements()).toHaveLength(4));
    await act(async () => void (await s.main.play()));
    fireEvent.click(view.getByText("Turn off all channels"));
    expect(s.channelElements().every((a) => a.paused)).toBe(true);
    s.main.currentTime = 30;
    fireEvent.click(view.getByText("Turn on all"));
    expect(s.channelElements().map((a) => [a.paused, a.currentTime])).toEqual(Array(4).fill([false, 30]));
    expect(s.reports.at(-1)!.every((e) => e.enabled)).toBe(true);
  });

  it("plays a volume above 1 at full element volume, and keeps a label on a blank rename", async () => {
    const s = setup();
    const view = s.mount();
    await waitFor(() => expect(s.channelElements()).toHaveLength(4));
    fireEvent.change(view.getByLabelText("Volume of Channel 2"), { target: { value: "1.5" } });
    expect(s.channelElements()[1]!.volume).toBe(1);
    expect(s.reports.at(-1)![1]!.volume).toBe(1.5);
    fireEvent.click(view.getAllByText("Channel 3")[0]!);
    const field = view.getByLabelText("Name for Channel 3");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(view.queryByLabelText("Name for Channel 3")).toBeNull();
    expect(s.reports.at(-1)![2]!.label).toBe("Channel 3");
  });

  it("hears a list change from outside the panel at once (a fader of the mixer bar)", async () => {
    const s = setup();
    const list = SPLIT.channelPaths!.map((p, i) => entry(i, { path: p }));
    const view = s.mount({ channelConfig: list });
    await waitFor(() => expect(s.channelElements()).toHaveLength(4));
    view.update({ channelConfig: list.map((e) => (e.index === 0 ? { ...e, volume: 0.25 } : e)) });
    expect(s.channelElements()[0]!.volume).toBe(0.25);
  });

  it("shows a channel that fails to load on its own row and keeps the rest playing", async () => {
    const s = setup();
    const view = s.mount();
    await waitFor(() => expect(s.channelElements()).toHaveLength(4));
    act(() => s.channelElements()[1]!.fail());
    expect(view.getByText("Failed to load channel 2")).toBeTruthy();
    await act(async () => void (await s.main.play()));
    expect(s.channelElements().filter((a) => !a.paused)).toHaveLength(4);
  });
});

describe("multi-channel playback: chunks of a long recording", () => {
  const chunk = (channelIndex: number, chunkIndex: number): AudioChunkRow => ({
    channelIndex,
    chunkIndex,
    filePath: `/c/${channelIndex}_${chunkIndex}.mp3`,
    globalStartSec: chunkIndex * 60,
    globalEndSec: chunkIndex * 60 + 60,
    durationSec: 60,
    sourceFile: null,
  });
  const chunks = [-1, 0, 1].flatMap((ch) => [chunk(ch, 0), chunk(ch, 1)]);

  /** Runs the animation frames due (a channel gets its new file in one). */
  const frame = (s: ReturnType<typeof setup>) => act(async () => s.media.frame());

  it("moves each enabled channel to its next chunk file and corrects only a real drift", async () => {
    const s = setup();
    s.mount({ channelFiles: { channelPaths: ["/s/ch1.mp3", "/s/ch2.mp3"] }, audioChunks: chunks, initialChannelConfig: [entry(1, { enabled: false })] });
    await waitFor(() => expect(s.channelElements()).toHaveLength(2));
    await act(async () => void (await s.main.play()));
    await act(async () => s.store.actions.setTimeExternal(59.5, "controlbar-rAF"));
    await frame(s);
    const [a, b] = s.channelElements();
    expect(a!.src).toContain(encodeURIComponent("/c/0_0.mp3"));
    await act(async () => s.store.actions.setTimeExternal(61, "controlbar-rAF"));
    await frame(s);
    expect(a!.src).toContain(encodeURIComponent("/c/0_1.mp3"));
    expect(a!.currentTime).toBe(1);
    expect(a!.paused).toBe(false);
    // A channel that is off stays on its own file.
    expect(b!.src).toContain(encodeURIComponent("/s/ch2.mp3"));
    a!.currentTime = 1.9;
    await act(async () => s.store.actions.setTimeExternal(2 + 60, "controlbar-rAF"));
    expect(a!.currentTime).toBe(1.9);
    a!.currentTime = 2.1;
    await act(async () => s.store.actions.setTimeExternal(2.3 + 60, "controlbar-rAF"));
    expect(a!.currentTime).toBeCloseTo(2.3, 6);
  });

  it("gives the channels their new files one per frame after a jump, each where the playhead is then", async () => {
    const s = setup();
    s.mount({ channelFiles: { channelPaths: ["/s/ch1.mp3", "/s/ch2.mp3"] }, audioChunks: chunks });
    await waitFor(() => expect(s.channelElements()).toHaveLength(2));
    await act(async () => void (await s.main.play()));
    await frame(s);
    await frame(s);
    const [a, b] = s.channelElements();
    const files = () => [a!.src, b!.src].map((src) => (src.includes(encodeURIComponent("_1.mp3")) ? 1 : 0));
    expect(files()).toEqual([0, 0]);
    await act(async () => s.store.actions.seek(70, "controlbar-mini-overview"));
    expect(files()).toEqual([0, 0]);
    // Meanwhile the old file is not sought to the new chunk's time.
    expect(a!.currentTime).toBe(0);
    await frame(s);
    expect(files()).toEqual([1, 0]);
    expect(a!.currentTime).toBe(10);
    await act(async () => s.store.actions.setTimeExternal(70.25, "controlbar-rAF"));
    await frame(s);
    expect(files()).toEqual([1, 1]);
    expect(b!.currentTime).toBeCloseTo(10.25, 6);
  });

  it("holds a new file back from the frames of a key just pressed, never past a quarter second", async () => {
    // A clock well behind the real one, so the keys noted here hold nothing in later tests.
    let clock = performance.now() - 60_000;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const key = () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
    const s = setup();
    s.mount({ channelFiles: { channelPaths: ["/s/ch1.mp3"] }, audioChunks: chunks });
    await waitFor(() => expect(s.channelElements()).toHaveLength(1));
    await act(async () => void (await s.main.play()));
    await frame(s);
    const [a] = s.channelElements();
    const onChunk = () => (a!.src.includes(encodeURIComponent("_1.mp3")) ? 1 : 0);

    await act(async () => s.store.actions.seek(70, "controlbar-mini-overview"));
    clock += 5;
    key();
    clock += 10;
    await frame(s);
    expect(onChunk()).toBe(0);
    clock += 50;
    await frame(s);
    expect(onChunk()).toBe(1);
    expect(a!.paused).toBe(false);

    // Keys all along: the switch back waits its limit and no longer.
    await act(async () => s.store.actions.seek(5, "controlbar-mini-overview"));
    for (let waited = 20; waited < 250; waited += 20) {
      clock += 20;
      key();
      await frame(s);
      expect(onChunk()).toBe(1);
    }
    clock += 20;
    key();
    await frame(s);
    expect(onChunk()).toBe(0);
    expect(a!.currentTime).toBe(5);
  });

  it("gives no file for a chunk the playhead left before its turn came", async () => {
    const s = setup();
    s.mount({ channelFiles: { channelPaths: ["/s/ch1.mp3"] }, audioChunks: chunks });
    await waitFor(() => expect(s.channelElements()).toHaveLength(1));
    await frame(s);
    const [a] = s.channelElements();
    await act(async () => s.store.actions.seek(70, "controlbar-mini-overview"));
    await act(async () => s.store.actions.seek(5, "controlbar-mini-overview"));
    await frame(s);
    await frame(s);
    expect(a!.src).toContain(encodeURIComponent("/c/0_0.mp3"));
    expect(a!.currentTime).toBe(5);
  });
});

describe("multi-channel playback: one recorder file", () => {
  it("takes the channel count from the probe and routes the main element once", async () => {
    const s = setup({ probe: () => ({ streams: [{ index: 0, codec_type: "audio", channels: 2 }] }) });
    const view = s.mount({ channelFiles: TRM });
    await waitFor(() => expect(s.reports).toHaveLength(1));
    expect(s.reports[0]!.map((e) => e.label)).toEqual(["Channel 1", "Channel 2"]);
    expect(s.ctx().of("splitter")[0]!.numberOfOutputs).toBe(2);
    // The channels are heard through the graph's way out, so the control bar's meter hears them;
    // that way alone reaches the speakers.
    const [tap, ...channelMeters] = s.ctx().of("analyser");
    expect(channelMeters.map((a) => a.connections.map((k) => k.to))).toEqual([[tap], [tap]]);
    expect(s.ctx().nodes.filter((n) => n.connections.some((k) => k.to === "destination"))).toEqual([tap]);
    // A refreshed record of the same transcript keeps the graph: the element cannot be routed twice.
    view.update({ transcript: { id: "t1", fileUrl: "/rec/REC.TRM" } });
    await act(async () => {});
    expect(s.media.contexts).toHaveLength(1);
    expect(s.ctx().sources).toHaveLength(1);
    expect(s.ctx().of("splitter")).toHaveLength(1);
    // The probe answered; nothing was fetched to be decoded in the page.
    expect(s.fake.callsOf("ffprobe_audio")).toHaveLength(1);
  });

  it("assumes four channels when the probe fails, and starts a stored off channel silent", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = setup({ probe: () => Promise.reject("Probe failed: x") });
    s.mount({ channelFiles: TRM, initialChannelConfig: [entry(3, { enabled: false })] });
    await waitFor(() => expect(s.reports).toHaveLength(1));
    expect(s.gains().map((g) => g.gain!.value)).toEqual([1, 1, 1, 0]);
    expect(console.warn).toHaveBeenCalledWith("Could not decode TRM for channel count, using 4:", "Probe failed: x");
  });

  it("sets a channel's gain to its volume, up to 2, and to 0 when off", async () => {
    const s = setup();
    const view = s.mount({ channelFiles: TRM });
    await waitFor(() => expect(s.gains()).toHaveLength(4));
    fireEvent.change(view.getAllByRole("slider")[0]!, { target: { value: "1.5" } });
    fireEvent.click(view.getAllByTitle("Disable channel")[1]!);
    expect(s.gains().map((g) => g.gain!.value)).toEqual([1.5, 0, 1, 1]);
  });

  it("reports levels every 48 ms while playing and zeros every 180 ms while paused", async () => {
    const now = vi.spyOn(performance, "now");
    let t = 1000;
    now.mockImplementation(() => t);
    const s = setup();
    const levels: number[][] = [];
    s.mount({ channelFiles: TRM, onChannelLevelsChange: (l) => levels.push(l) });
    await waitFor(() => expect(s.gains()).toHaveLength(4));
    (s.gains()[0]!.connections[0]!.to as FakeNode).level = 0.1;
    const frames = (ms: number, step = 16) => {
      for (let i = 0; i < ms / step; i++) {
        t += step;
        s.media.frame();
      }
    };
    levels.length = 0;
    frames(360);
    expect(levels.length).toBeGreaterThanOrEqual(1);
    expect(levels.length).toBeLessThanOrEqual(2);
    expect(levels.every((l) => l.every((v) => v === 0))).toBe(true);
    await act(async () => void (await s.main.play()));
    levels.length = 0;
    frames(480);
    expect(levels.length).toBeGreaterThanOrEqual(8);
    expect(levels.length).toBeLessThanOrEqual(10);
    expect(levels.at(-1)![0]).toBeCloseTo(0.4, 1);
    expect(levels.at(-1)![1]).toBe(0);
  });

  it("renders nothing for a plain recording", () => {
    const s = setup();
    const view = s.mount({ channelFiles: { allMixPath: "/in/h.mp3" } });
    expect(view.container.innerHTML).toBe("");
  });
});
