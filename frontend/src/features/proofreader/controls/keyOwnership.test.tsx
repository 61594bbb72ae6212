// The page's hotkeys and the sticky mixer bar both listen for keys; each press has one owner
// (frontend/README.md, "Keyboard and actions": the mixer bar listens outside the registry).
// Mounted together, as on the page.
import { act, render, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { useKeyScope } from "@/shared/keyboard/keymap";
import { createFakeNative } from "@/test/fakeNative";
import { StickyMixerBar } from "@/features/playback/mixer/StickyMixerBar";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { MediaPlatformProvider } from "@/features/playback/mediaPlatform";
import { FakeAudio, fakeMediaPlatform } from "@/features/playback/testMedia";
import { installRecordingCanvas, stubElementBox } from "@/features/playback/waveform/testCanvas";
import { ProofreaderHotkeys } from "./ProofreaderHotkeys";

function Scope({ children }: { children: ReactNode }) {
  useKeyScope("proofreader");
  return <>{children}</>;
}

beforeEach(() => {
  installRecordingCanvas();
  stubElementBox(300, 40);
  vi.spyOn(console, "info").mockImplementation(() => {});
});

function mountBoth() {
  const fake = createFakeNative({ compute_waveform_peaks_for_channel: () => ({ bins: 2, duration: 60, min: [0, 0], max: [0, 0] }) });
  const store = createAudioSyncStore();
  store.actions.registerDuration(60);
  const rates: number[] = [];
  const audioRef = { current: new FakeAudio() as unknown as HTMLAudioElement };
  render(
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
              renderControlBar={() => <div />}
            />
            <ProofreaderHotkeys words={[{ start: 10, end: 11 }, { start: 20, end: 21 }]} />
          </Scope>
        </AudioSyncProvider>
      </MediaPlatformProvider>
    </NativeProvider>,
  );
  const press = (init: KeyboardEventInit) => act(() => void document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));
  return { store, rates, press };
}

it("J, K, L, Cmd/Ctrl+Space and Cmd/Ctrl+↑ each do one thing with both handlers mounted", async () => {
  const s = mountBoth();
  await waitFor(() => expect(s.store.getSnapshot().duration).toBe(60));
  act(() => s.store.actions.setTimeExternal(30, "test"));
  s.press({ key: "j", code: "KeyJ" });
  expect(s.store.getSnapshot().currentTime).toBe(29);
  s.press({ key: "l", code: "KeyL" });
  expect(s.store.getSnapshot()).toMatchObject({ currentTime: 29, isPlaying: true });
  s.press({ key: "k", code: "KeyK" });
  expect(s.store.getSnapshot().isPlaying).toBe(false);
  s.press({ key: " ", code: "Space", ctrlKey: true });
  expect(s.store.getSnapshot().isPlaying).toBe(true);
  // Outside text, Cmd/Ctrl+↑ is the mixer's rate and leaves the playhead where it is.
  s.press({ key: "ArrowUp", code: "ArrowUp", ctrlKey: true });
  expect(s.rates).toEqual([1.1]);
  expect(s.store.getSnapshot().currentTime).toBe(29);
});
