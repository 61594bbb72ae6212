import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { ProofreaderControlBar } from "./ProofreaderControlBar";

function mount(props: Parameters<typeof ProofreaderControlBar>[0]) {
  const store = createAudioSyncStore();
  let el: HTMLAudioElement | null = null;
  render(
    <AudioSyncProvider store={store}>
      <ProofreaderControlBar {...props} onAudioRef={(a) => (el = a)} />
    </AudioSyncProvider>,
  );
  return { store, el: () => el! };
}

afterEach(() => vi.restoreAllMocks());

describe("control bar", () => {
  it("in chunked mode shows the recording time and moves the element within its chunk", () => {
    const { store, el } = mount({ audioSrc: "http://x/c1.mp3", timeOffset: 600, totalDurationSec: 1200, onEndedChunk: () => {} });
    const audio = el();
    Object.defineProperty(audio, "currentTime", { value: 12, writable: true });
    act(() => void audio.dispatchEvent(new Event("timeupdate")));
    expect(screen.getByTestId("control-bar-position").textContent).toContain("00:10:12.000 / 00:20:00.000");
    act(() => store.actions.seek(615, "text"));
    expect(audio.currentTime).toBe(15);
  });

  it("a refused start puts the button back to Play and logs the warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { el } = mount({ audioSrc: "http://x/a.mp3", duration: 60 });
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
