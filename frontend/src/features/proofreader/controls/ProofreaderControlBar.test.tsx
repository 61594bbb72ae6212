import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { mediaElementGraph } from "@/features/playback/mediaGraph";
import { browserMediaPlatform, MediaPlatformProvider } from "@/features/playback/mediaPlatform";
import { FakeAudioContext } from "@/features/playback/testMedia";
import { ProofreaderControlBar } from "./ProofreaderControlBar";

function mount(props: Parameters<typeof ProofreaderControlBar>[0]) {
  const store = createAudioSyncStore();
  let el: HTMLAudioElement | null = null;
  const frames: (() => void)[] = [];
  const platform = { ...browserMediaPlatform, requestFrame: (cb: () => void) => frames.push(cb), cancelFrame: () => {} };
  render(
    <MediaPlatformProvider platform={platform}>
      <AudioSyncProvider store={store}>
        <ProofreaderControlBar {...props} onAudioRef={(a) => (el = a)} />
      </AudioSyncProvider>
    </MediaPlatformProvider>,
  );
  const runFrames = () => act(() => frames.splice(0).forEach((f) => f()));
  return { store, el: () => el!, runFrames };
}

/** Sets plain values over the element's own (jsdom plays nothing). */
const stand = (el: HTMLMediaElement, v: Partial<Record<"currentTime" | "paused" | "ended" | "duration" | "readyState" | "seeking", number | boolean>>) => {
  for (const [k, value] of Object.entries(v)) Object.defineProperty(el, k, { value, writable: true, configurable: true });
};

afterEach(() => vi.restoreAllMocks());

describe("control bar", () => {
  it("in chunked mode shows the recording time and moves the element within its chunk", () => {
    const { store, el } = mount({ audioSrc: "http://x/c1.mp3", timeOffset: 600, totalDurationSec: 1200, onEndedChunk: () => {} });
    const audio = el();
    stand(audio, { readyState: 1, currentTime: 12 });
    act(() => void audio.dispatchEvent(new Event("timeupdate")));
    expect(screen.getByTestId("control-bar-position").textContent).toContain("00:10:12.000 / 00:20:00.000");
    act(() => store.actions.seek(615, "text"));
    expect(audio.currentTime).toBe(15);
  });

  // Routed into the meter's graph, the element ends about a second before its sound: the next
  // chunk takes over only once that second has been heard, and not at all if the listener moved.
  it.each([
    ["hands over once the end has been heard", null],
    ["a move within the chunk meanwhile plays on from there", 12],
  ])("at a chunk's end: %s", (_, movedTo) => {
    const ended = vi.fn();
    const { store, el, runFrames } = mount({ audioSrc: "http://x/c1.mp3", timeOffset: 600, totalDurationSec: 1200, onEndedChunk: ended });
    const audio = el();
    const play = vi.spyOn(audio, "play").mockResolvedValue();
    const ctx = new FakeAudioContext();
    ctx.currentTime = 0;
    stand(audio, { readyState: 1, currentTime: 28, paused: false, ended: false, duration: 30 });
    mediaElementGraph(audio, () => ctx as unknown as AudioContext);
    act(() => store.actions.setPlaying(true, "test"));
    stand(audio, { currentTime: 30, paused: true, ended: true });
    act(() => {
      audio.dispatchEvent(new Event("pause"));
      audio.dispatchEvent(new Event("ended"));
    });
    ctx.currentTime = 1.5;
    runFrames();
    expect(ended).not.toHaveBeenCalled();
    expect(store.getSnapshot()).toMatchObject({ currentTime: 629.5, isPlaying: true });
    if (movedTo !== null) stand(audio, { currentTime: movedTo, ended: false });
    ctx.currentTime = 2.1;
    runFrames();
    expect(ended).toHaveBeenCalledTimes(movedTo === null ? 1 : 0);
    expect(play).toHaveBeenCalledTimes(movedTo === null ? 0 : 1);
  });

  // Started before its new source has loaded, a routed element can stay waiting for ever.
  it.each([
    ["at its start: once loaded", false, ["loadedmetadata"]],
    ["placed into it: once the jump is done", true, ["loadedmetadata", "seeked"]],
  ])("a chunk's new source plays %s", (_, jumps, events) => {
    const { store, el } = mount({ audioSrc: "http://x/c1.mp3", timeOffset: 600, totalDurationSec: 1200, onEndedChunk: () => {} });
    const audio = el();
    const play = vi.spyOn(audio, "play").mockResolvedValue();
    act(() => store.actions.setPlaying(true, "test"));
    expect(play).not.toHaveBeenCalled();
    stand(audio, { readyState: 1, seeking: jumps });
    for (const type of events) {
      expect(play).not.toHaveBeenCalled();
      if (type === "seeked") stand(audio, { seeking: false });
      act(() => void audio.dispatchEvent(new Event(type)));
    }
    expect(play).toHaveBeenCalledTimes(1);
  });

  // The web view drops a jump asked of a source that has not told its length yet, and a loading
  // source reports 0: a seek made then, and Play pressed before the load is done, must still play
  // from the seek, not from the start. A source that cannot be loaded puts the button back.
  it.each([
    ["the whole recording", {}, 27, 27],
    ["a chunk", { timeOffset: 600, totalDurationSec: 1200, onEndedChunk: () => {} }, 627, 27],
  ])("a seek made while %s loads lands once it has loaded, and Play starts there", async (_, props, seekTo, local) => {
    const { store, el } = mount({ audioSrc: "http://x/a.mp3", duration: 1200, ...props });
    const audio = el();
    const play = vi.spyOn(audio, "play").mockResolvedValue();
    act(() => store.actions.seek(seekTo, "overview"));
    act(() => void audio.dispatchEvent(new Event("timeupdate")));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Play" })));
    expect(play).not.toHaveBeenCalled();
    expect(store.getSnapshot()).toMatchObject({ currentTime: seekTo, isPlaying: true });
    // Loaded, it stands at its start; the jump it is given is still being made after the event.
    stand(audio, { readyState: 1, duration: 30 * 60, currentTime: 0, seeking: true });
    act(() => void audio.dispatchEvent(new Event("loadedmetadata")));
    expect(audio.currentTime).toBe(local);
    expect(play).not.toHaveBeenCalled();
    stand(audio, { seeking: false });
    act(() => void audio.dispatchEvent(new Event("seeked")));
    expect(play).toHaveBeenCalledTimes(1);
  });

  it("Play pressed while a source that cannot be loaded loads goes back to Play", async () => {
    const { el } = mount({ audioSrc: "http://x/gone.mp3", duration: 60 });
    const play = vi.spyOn(el(), "play").mockResolvedValue();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Play" })));
    expect(screen.getByRole("button", { name: "Pause" })).toBeTruthy();
    act(() => void el().dispatchEvent(new Event("error")));
    expect(screen.getByRole("button", { name: "Play" })).toBeTruthy();
    expect(play).not.toHaveBeenCalled();
  });

  it("a refused start puts the button back to Play and logs the warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { el } = mount({ audioSrc: "http://x/a.mp3", duration: 60 });
    stand(el(), { readyState: 1 });
    vi.spyOn(el(), "play").mockRejectedValue(new Error("NotAllowedError"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Play" })));
    expect(screen.getByRole("button", { name: "Play" })).toBeTruthy();
    expect(warn).toHaveBeenCalledWith("[qeb:fe] control bar play failed", expect.any(Error));
  });

  it("play starts from the point a save asked for", async () => {
    const { store, el } = mount({ audioSrc: "http://x/a.mp3", duration: 60, onBeforePlay: () => 11.65 });
    vi.spyOn(el(), "play").mockResolvedValue();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Play" })));
    expect(store.getSnapshot().currentTime).toBeCloseTo(11.65, 9);
    expect(store.getSnapshot().isPlaying).toBe(true);
  });

  it.each([
    ["", null],
    ["2024-13-01 10:00:00", "alert"],
  ])("the recording-start answer %j", (answer, expected) => {
    const change = vi.fn();
    vi.spyOn(window, "prompt").mockReturnValue(answer);
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    mount({ audioSrc: "http://x/a.mp3", duration: 60, scheduledStartAt: "2024-01-01T00:00:00.000Z", onScheduledStartChange: change });
    fireEvent.doubleClick(screen.getByTestId("control-bar-position"));
    if (expected === "alert") {
      expect(alert).toHaveBeenCalledWith("Invalid date format. Use YYYY-MM-DD HH:MM:SS");
      expect(change).not.toHaveBeenCalled();
    } else expect(change).toHaveBeenCalledWith(null);
  });
});
