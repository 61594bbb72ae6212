// The proofreader's keys come from three parts: the page's hotkeys, the sticky mixer bar and the
// focused composite waveform. The registry checks that each press has one owner per scope and
// typing state (src/test/layout.test.ts); mounted together, as on the page, the presses that two
// of them name go to the right one: Cmd/Ctrl+↑ by whether the user types, the arrows by whether
// the waveform has the focus.
import { act, render, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { useKeyScope } from "@/shared/keyboard/keymap";
import { createFakeNative } from "@/test/fakeNative";
import { CompositeChannelWaveform, StickyMixerBar, useAudioSyncActions, useAudioSyncSelector } from "@/features/playback";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { MediaPlatformProvider } from "@/features/playback/mediaPlatform";
import { FakeAudio, fakeMediaPlatform } from "@/features/playback/testMedia";
import { installRecordingCanvas, stubElementBox } from "@/features/playback/waveform/testCanvas";
import { ProofreaderHotkeys } from "./ProofreaderHotkeys";

function Scope({ children }: { children: ReactNode }) {
  useKeyScope("proofreader");
  return <>{children}</>;
}

function Waveform() {
  const currentTime = useAudioSyncSelector((v) => v.currentTime);
  const { seek } = useAudioSyncActions();
  return <CompositeChannelWaveform channels={[]} currentTime={currentTime} duration={60} onSeek={(t) => seek(t, "waveform")} />;
}

beforeEach(() => {
  installRecordingCanvas();
  stubElementBox(300, 40);
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  (document.activeElement as HTMLElement | null)?.blur();
  document.querySelectorAll("input[data-test-field]").forEach((el) => el.remove());
});

async function mountAll() {
  const fake = createFakeNative({ compute_waveform_peaks_for_channel: () => ({ bins: 2, duration: 60, min: [0, 0], max: [0, 0] }) });
  const store = createAudioSyncStore();
  store.actions.registerDuration(60);
  const rates: number[] = [];
  const audioRef = { current: new FakeAudio() as unknown as HTMLAudioElement };
  const view = render(
    <NativeProvider native={fake.native}>
      <MediaPlatformProvider platform={fakeMediaPlatform().platform}>
        <AudioSyncProvider store={store}>
          <Scope>
            <StickyMixerBar
              channelConfig={[]}
              onChannelConfigChange={() => {}}
              channelFiles={{}}
              audioRef={audioRef}
              duration={60}
              transcript={{ id: "t1", filename: "h.mp3" }}
              playbackRate={1}
              onPlaybackRateChange={(r) => rates.push(r)}
              renderControlBar={() => <Waveform />}
            />
            <ProofreaderHotkeys words={[{ start: 10, end: 11 }, { start: 20, end: 21 }]} />
          </Scope>
        </AudioSyncProvider>
      </MediaPlatformProvider>
    </NativeProvider>,
  );
  await waitFor(() => expect(store.getSnapshot().duration).toBe(60));
  act(() => store.actions.setTimeExternal(30, "test"));
  return { store, rates, view };
}

it.each([
  ["J steps back 1 s", "page", { key: "j", code: "KeyJ" }, { time: 29, playing: false, rates: [] }],
  ["L plays", "page", { key: "l", code: "KeyL" }, { time: 30, playing: true, rates: [] }],
  ["Space plays, once", "page", { key: " ", code: "Space" }, { time: 30, playing: true, rates: [] }],
  ["Cmd/Ctrl+Space plays, once", "page", { key: " ", code: "Space", ctrlKey: true }, { time: 30, playing: true, rates: [] }],
  ["Cmd/Ctrl+↑ outside text is the playback rate", "page", { key: "ArrowUp", code: "ArrowUp", ctrlKey: true }, { time: 30, playing: false, rates: [1.1] }],
  ["Cmd/Ctrl+↑ in a text field goes to the previous word", "text", { key: "ArrowUp", code: "ArrowUp", ctrlKey: true }, { time: 10, playing: false, rates: [] }],
  ["Cmd/Ctrl+/ steps back 2 s", "page", { key: "/", code: "Slash", ctrlKey: true }, { time: 28, playing: false, rates: [] }],
  ["→ is the page's 2 s step", "page", { key: "ArrowRight", code: "ArrowRight" }, { time: 32, playing: false, rates: [] }],
  ["→ on the focused waveform is its 5 s step", "waveform", { key: "ArrowRight", code: "ArrowRight" }, { time: 35, playing: false, rates: [] }],
  ["J on the focused waveform is still the page's", "waveform", { key: "j", code: "KeyJ" }, { time: 29, playing: false, rates: [] }],
] as const)("%s", async (_name, focus, init, expected) => {
  const s = await mountAll();
  if (focus === "text") {
    const field = document.body.appendChild(document.createElement("input"));
    field.dataset.testField = "";
    field.focus();
  } else if (focus === "waveform") {
    act(() => s.view.getByRole("slider", { name: "Waveform seek" }).focus());
  }
  act(() => void (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));
  const { currentTime, isPlaying } = s.store.getSnapshot();
  expect({ time: currentTime, playing: isPlaying, rates: s.rates }).toEqual(expected);
});
