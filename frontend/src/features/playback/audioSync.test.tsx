import { act, render, renderHook } from "@testing-library/react";
import { Profiler, useState, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import {
  AudioSyncProvider,
  createAudioSyncStore,
  useAudioSync,
  useAudioSyncActions,
  useAudioSyncSelector,
  type AudioSyncStore,
} from "./audioSync";

/** Each step is its own act(), so the page has "rendered" between steps. */
function hook(store = createAudioSyncStore()) {
  const wrapper = ({ children }: { children: ReactNode }) => <AudioSyncProvider store={store}>{children}</AudioSyncProvider>;
  return renderHook(() => useAudioSync(), { wrapper });
}

describe("playback state", () => {
  it.each([
    ["0 is ignored", [0], { startSec: 0, durationSec: 22 }, 0],
    ["NaN is ignored", [Number.NaN], { startSec: 0, durationSec: 22 }, 0],
    ["a negative length is ignored", [-5], { startSec: 0, durationSec: 22 }, 0],
    ["the first length shows the whole recording", [3600], { startSec: 0, durationSec: 3600 }, 3600],
  ])("registerDuration: %s", (_name, calls, zoom, duration) => {
    const { result } = hook();
    for (const d of calls) act(() => result.current.registerDuration(d));
    expect(result.current.waveformZoom).toEqual(zoom);
    expect(result.current.duration).toBe(duration);
  });

  it("a later duration only clamps the window the user has set", () => {
    const { result } = hook();
    act(() => result.current.registerDuration(3600));
    act(() => result.current.setWaveformZoom({ startSec: 3000, durationSec: 600 }, "waveform"));
    act(() => result.current.registerDuration(1800));
    expect(result.current.waveformZoom).toEqual({ startSec: 1200, durationSec: 600 });
  });

  it.each([
    ["before any duration", 0, { startSec: 5, durationSec: 1 }, { startSec: 0, durationSec: 22 }],
    ["shorter than the minimum", 60, { startSec: 5, durationSec: 1 }, { startSec: 5, durationSec: 2 }],
    ["past the end", 60, { startSec: 55, durationSec: 20 }, { startSec: 40, durationSec: 20 }],
    ["a recording shorter than the minimum starts at 0", 1, { startSec: 0.5, durationSec: 1 }, { startSec: 0, durationSec: 2 }],
  ])("setWaveformZoom %s", (_name, duration, asked, expected) => {
    const { result } = hook();
    act(() => result.current.registerDuration(duration));
    act(() => result.current.setWaveformZoom(asked, "waveform"));
    expect(result.current.waveformZoom).toEqual(expected);
  });

  it("setWaveformZoom takes an updater of the current window", () => {
    const { result } = hook();
    act(() => result.current.registerDuration(600));
    act(() => result.current.setWaveformZoom((w) => ({ ...w, startSec: w.startSec + 100, durationSec: 60 }), "waveform"));
    expect(result.current.waveformZoom).toEqual({ startSec: 100, durationSec: 60 });
  });

  it.each([
    ["a negative target goes to 0", 0, -3, 0, null],
    ["a short move keeps no origin", 10, 10.3, 10.3, null],
    ["a move of the threshold records the origin", 10, 10.35, 10.35, 10],
  ])("seek: %s", (_name, from, to, time, origin) => {
    const { result } = hook();
    act(() => result.current.setTimeExternal(from, "controlbar-rAF"));
    act(() => result.current.seek(to, "text"));
    expect(result.current.currentTime).toBeCloseTo(time, 9);
    expect(result.current.jumpOriginTime).toBe(origin);
  });

  it("two seeks in one step both measure the jump from the playhead shown before", () => {
    const { result } = hook();
    act(() => {
      result.current.seek(0.2, "hotkeys");
      result.current.seek(0.4, "hotkeys");
    });
    // Measured against each other, 0.2 → 0.4 would be no jump.
    expect(result.current.jumpOriginTime).toBe(0);
    expect(result.current.lastSeekMeta).toEqual({ timeSec: 0.4, origin: "hotkeys", id: 2 });
  });

  it("returns to the jump origin and back, with a scroll request for the transcript", () => {
    const store = createAudioSyncStore(() => 1234);
    const { result } = hook(store);
    // Taken before the jumps: the way back reads the origin when it is called.
    const back = result.current.returnToJumpOrigin;
    act(() => result.current.seek(10, "text"));
    act(() => result.current.seek(50, "text"));
    expect(result.current.jumpOriginTime).toBe(10);
    act(() => back());
    expect(result.current.currentTime).toBe(10);
    expect(result.current.jumpOriginTime).toBe(50);
    expect(result.current.transcriptScrollPulse).toEqual({ timeSec: 10, id: 1234, scrollSource: "simple-proofreader-control-bar" });
    expect(result.current.lastSeekMeta).toEqual({ timeSec: 10, origin: "jump-origin-return", id: 3 });
    act(() => result.current.returnToJumpOrigin());
    expect(result.current.currentTime).toBe(50);
    expect(result.current.jumpOriginTime).toBe(10);
    act(() => result.current.clearJumpOrigin());
    act(() => result.current.returnToJumpOrigin());
    expect(result.current.currentTime).toBe(50);
  });

  it("setTimeExternal is a report, not a seek", () => {
    const { result } = hook();
    act(() => result.current.seek(5, "text"));
    act(() => result.current.setTimeExternal(-1, "controlbar-rAF"));
    expect(result.current.currentTime).toBe(-1);
    expect(result.current.lastSeekMeta.id).toBe(1);
    expect(result.current.jumpOriginTime).toBe(0);
  });

  it("a change reaches the listeners there were when it came, also when one comes or goes meanwhile", () => {
    const store = createAudioSyncStore();
    const calls: string[] = [];
    const offA = store.subscribe(() => {
      calls.push("a");
      offB();
      store.subscribe(() => calls.push("late"));
    });
    const offB = store.subscribe(() => calls.push("b"));
    const offC = store.subscribe(() => calls.push("c"));
    store.actions.setTimeExternal(1, "controlbar-rAF");
    // b was removed and late added during the change: b still hears it, late only the next.
    expect(calls).toEqual(["a", "b", "c"]);
    calls.length = 0;
    offA();
    store.actions.setTimeExternal(1.5, "controlbar-rAF");
    expect(calls).toEqual(["c", "late"]);
    calls.length = 0;
    offC();
    store.actions.setTimeExternal(2, "controlbar-rAF");
    expect(calls).toEqual(["late"]);
  });

  it("isEventFrom answers for the last call before anything re-renders", () => {
    const store = createAudioSyncStore();
    store.actions.seek(3, "hotkeys");
    expect(store.actions.isEventFrom("hotkeys")).toBe(true);
    store.actions.setPlaying(true, "controlbar");
    expect(store.actions.isEventFrom("hotkeys")).toBe(false);
    expect(store.actions.isEventFrom("controlbar")).toBe(true);
  });

  it("pauses the transcript link for a while, never shortening a longer pause", () => {
    let now = 1000;
    const store = createAudioSyncStore(() => now);
    const a = store.actions;
    expect(a.isTranscriptWaveformLinkPaused()).toBe(false);
    a.pauseTranscriptWaveformLink(5000);
    a.pauseTranscriptWaveformLink();
    now = 5999;
    expect(a.isTranscriptWaveformLinkPaused()).toBe(true);
    now = 6000;
    expect(a.isTranscriptWaveformLinkPaused()).toBe(false);
  });

  it("keeps its operations across renders and jumps, renewing only the window's with the length", () => {
    const { result } = hook();
    const before = result.current;
    act(() => result.current.setTimeExternal(3, "controlbar-rAF"));
    act(() => result.current.play("controlbar"));
    const stable = ["seek", "setTimeExternal", "play", "pause", "setPlaying", "setSelection", "registerDuration",
      "clearJumpOrigin", "requestTranscriptScrollToTime", "pauseTranscriptWaveformLink", "isEventFrom"] as const;
    for (const k of stable) expect(result.current[k], k).toBe(before[k]);
    expect(result.current.setWaveformZoom).toBe(before.setWaveformZoom);
    expect(result.current.returnToJumpOrigin).toBe(before.returnToJumpOrigin);

    act(() => result.current.registerDuration(60));
    expect(result.current.setWaveformZoom).not.toBe(before.setWaveformZoom);
    expect(result.current.returnToJumpOrigin).toBe(before.returnToJumpOrigin);
    act(() => result.current.seek(30, "text"));
    expect(result.current.returnToJumpOrigin).toBe(before.returnToJumpOrigin);
    for (const k of stable) expect(result.current[k], k).toBe(before[k]);
  });

  it("refuses to work outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useAudioSync())).toThrow("useAudioSync must be used within an AudioSyncProvider");
    vi.restoreAllMocks();
  });

  it("a remounted provider starts from the initial values", () => {
    let seekFromOutside: ((t: number) => void) | null = null;
    function Probe() {
      const v = useAudioSync();
      seekFromOutside = (t) => v.seek(t, "text");
      return <span data-testid="t">{`${v.currentTime}/${v.lastSeekMeta.id}`}</span>;
    }
    function Page() {
      const [id, setId] = useState("a");
      return (
        <>
          <button onClick={() => setId("b")}>next</button>
          <AudioSyncProvider key={id}>
            <Probe />
          </AudioSyncProvider>
        </>
      );
    }
    const view = render(<Page />);
    act(() => seekFromOutside!(42));
    expect(view.getByTestId("t").textContent).toBe("42/1");
    act(() => view.getByText("next").click());
    expect(view.getByTestId("t").textContent).toBe("0/0");
  });

  it("while the playhead moves 100 times nothing renders, and a view that reads only isPlaying renders at its change", () => {
    const store: AudioSyncStore = createAudioSyncStore();
    let playingRenders = 0;
    let actionRenders = 0;
    function PlayFlag() {
      playingRenders++;
      return <span>{String(useAudioSyncSelector((v) => v.isPlaying))}</span>;
    }
    function Buttons() {
      actionRenders++;
      useAudioSyncActions();
      return null;
    }
    // Commits of anything under the provider, its own parts included.
    let commits = 0;
    render(
      <Profiler id="sync" onRender={() => commits++}>
        <AudioSyncProvider store={store}>
          <PlayFlag />
          <Buttons />
        </AudioSyncProvider>
      </Profiler>,
    );
    const mounted = commits;
    for (let i = 1; i <= 100; i++) act(() => store.actions.setTimeExternal(i / 10, "controlbar-rAF"));
    expect(playingRenders).toBe(1);
    expect(actionRenders).toBe(1);
    // The reports render nothing at all; the jump measured from the last one shown.
    expect(commits).toBe(mounted);
    act(() => store.actions.seek(20, "text"));
    expect(store.getSnapshot().jumpOriginTime).toBe(10);
    act(() => store.actions.play("controlbar"));
    expect(playingRenders).toBe(2);
  });
});
