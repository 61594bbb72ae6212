// Playback from chunks: which rows a player gets from the native chunk sets, one request per file,
// and the element owner holding one chunk at a time with the position on the recording's timeline.
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import type { AudioChunkRow, PlaybackChunkSet } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { AudioSyncProvider, createAudioSyncStore } from "./audioSync";
import { MIX_CHANNEL } from "./chunkTimeline";
import { mediaElementGraph } from "./mediaGraph";
import { MediaPlatformProvider } from "./mediaPlatform";
import { fakeMediaPlatform, type FakeAudio } from "./testMedia";
import { combineChunkSets, forgetChunkSets, usePlaybackChunks, type ChunkSource } from "./usePlaybackChunks";
import { useMediaElementOwner } from "./useMediaElementOwner";

const set = (name: string, ends: number[]): PlaybackChunkSet => ({
  durationSec: ends.at(-1) ?? 0,
  reason: ends.length ? "" : "short recordings are played whole",
  chunks: ends.map((end, i) => ({ chunkIndex: i, filePath: `/c/${name}_${i}.m4a`, startSec: i ? ends[i - 1]! : 0, endSec: end })),
});

describe("chunk rows of a player's sources", () => {
  const mix = { path: "/r/mix.mp3", channel: MIX_CHANNEL };
  const ch0 = { path: "/r/ch0.mp3", channel: 0 };
  it.each<[string, ChunkSource[], (PlaybackChunkSet | null)[], string[] | null]>([
    ["the main file alone", [mix], [set("mix", [30, 45.5])], ["-1:0:0-30", "-1:1:30-45.5"]],
    ["the main file and a channel file", [mix, ch0], [set("mix", [30, 40]), set("ch0", [30.02, 40])], ["-1:0:0-30", "-1:1:30-40", "0:0:0-30.02", "0:1:30.02-40"]],
    ["a channel file played whole", [mix, ch0], [set("mix", [30, 40]), set("ch0", [])], null],
    ["a channel file whose cut failed", [mix, ch0], [set("mix", [30, 40]), null], null],
    ["no main file among the sources", [ch0], [set("ch0", [30])], null],
    ["a source without a path", [{ path: "", channel: MIX_CHANNEL }], [set("mix", [30])], null],
  ])("%s", (_name, sources, sets, expected) => {
    const rows = combineChunkSets(sources, sets);
    expect(rows && rows.map((r) => `${r.channelIndex}:${r.chunkIndex}:${r.globalStartSec}-${r.globalEndSec}`)).toEqual(expected);
    if (rows) expect(rows.every((r) => r.durationSec === r.globalEndSec - r.globalStartSec && r.sourceFile)).toBe(true);
  });
});

describe("asking the native side", () => {
  beforeEach(() => forgetChunkSets());
  afterEach(() => vi.restoreAllMocks());

  function Probe({ path, onRows }: { path: string; onRows: (rows: AudioChunkRow[] | null, pending: boolean) => void }) {
    const r = usePlaybackChunks([{ path, channel: MIX_CHANNEL }]);
    onRows(r.rows, r.pending);
    return null;
  }

  it("asks once per file for every player, and again after a failure", async () => {
    let fail = true;
    const fake = createFakeNative({
      get_playback_chunks: () => {
        if (fail) throw "ffmpeg exited with error";
        return set("mix", [30, 60]);
      },
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const seen: Array<[number | null, boolean]> = [];
    const onRows = (rows: AudioChunkRow[] | null, pending: boolean) => seen.push([rows ? rows.length : null, pending]);
    const mount = async () => {
      const view = render(
        <NativeProvider native={fake.native}>
          <Probe path="/r/long.trm" onRows={onRows} />
          <Probe path="/r/long.trm" onRows={onRows} />
        </NativeProvider>,
      );
      await act(async () => {});
      view.unmount();
    };
    await mount();
    expect(seen.at(-1)).toEqual([null, false]);
    fail = false;
    await mount();
    await mount();
    expect(seen.at(-1)).toEqual([2, false]);
    expect(fake.callsOf("get_playback_chunks").length).toBe(2);
    expect(seen[0]).toEqual([null, true]);
  });
});

describe("the element owner on chunks", () => {
  const rows: AudioChunkRow[] = [0, 1, 2].map((i) => ({
    channelIndex: MIX_CHANNEL,
    chunkIndex: i,
    filePath: `/c/${i}.m4a`,
    globalStartSec: 30 * i,
    globalEndSec: 30 * i + 30,
    durationSec: 30,
    sourceFile: "/r/long.trm",
  }));

  function harness(options: { chunks?: AudioChunkRow[] | null; chunksPending?: boolean; startAt?: number; routed?: boolean; playing?: boolean } = {}) {
    const media = fakeMediaPlatform();
    const store = createAudioSyncStore();
    if (options.startAt) store.actions.seek(options.startAt, "test");
    // Play pressed before the owner took the element (its address was on its way).
    if (options.playing) store.actions.play("test");
    const el = media.platform.createAudio();
    const audio = el as unknown as FakeAudio;
    // Routed into an audio graph (a channel split, a level meter), the element reads ahead of its sound.
    if (options.routed) mediaElementGraph(el, media.platform.createAudioContext);
    function Owner(p: { chunks?: AudioChunkRow[] | null; chunksPending?: boolean }) {
      useMediaElementOwner(el, { src: "u:/r/long.trm", chunks: p.chunks, chunksPending: p.chunksPending, chunkUrl: async (path) => `u:${path}` });
      return null;
    }
    const fake = createFakeNative();
    const ui = (p: { chunks?: AudioChunkRow[] | null; chunksPending?: boolean }) => (
      <NativeProvider native={fake.native}>
        <MediaPlatformProvider platform={media.platform}>
          <AudioSyncProvider store={store}>
            <Owner {...p} />
          </AudioSyncProvider>
        </MediaPlatformProvider>
      </NativeProvider>
    );
    const view = render(ui({ chunks: "chunks" in options ? options.chunks : rows, chunksPending: options.chunksPending }));
    const settle = () => act(async () => {});
    /** The chunk's file arrives, and the jump into it is done. */
    const arrive = async () => {
      await settle();
      await act(async () => {
        audio.readyState = 1;
        audio.dispatchEvent(new Event("loadedmetadata"));
      });
      await act(async () => {
        audio.dispatchEvent(new Event("seeked"));
      });
      await settle();
    };
    const shown = () => store.getSnapshot().currentTime;
    return { media, store, audio, view, ui, arrive, settle, shown };
  }

  it("starts at the playhead and reports the recording's position and length", async () => {
    const h = harness({ startAt: 45 });
    await h.arrive();
    expect([h.audio.src, h.audio.currentTime]).toEqual(["u:/c/1.m4a", 15]);
    expect(h.store.getSnapshot().duration).toBe(90);
    await act(async () => h.store.actions.play("test"));
    h.audio.currentTime = 16.5;
    act(() => h.media.frame());
    expect(h.shown()).toBe(46.5);
  });

  it("moves to the chunk of a seek while playing and plays on there; the newest of quick seeks wins", async () => {
    const h = harness();
    await h.arrive();
    await act(async () => h.store.actions.play("test"));
    expect(h.audio.paused).toBe(false);
    act(() => h.store.actions.seek(40, "test"));
    act(() => h.store.actions.seek(75, "test"));
    await h.arrive();
    expect([h.audio.src, h.audio.currentTime, h.audio.paused]).toEqual(["u:/c/2.m4a", 15, false]);
    act(() => h.media.frame());
    expect(h.shown()).toBe(75);
    expect(h.store.getSnapshot().isPlaying).toBe(true);
  });

  it("goes on into the next chunk at a chunk's end and stops at the last one's", async () => {
    const h = harness({ startAt: 29 });
    await h.arrive();
    await act(async () => h.store.actions.play("test"));
    h.audio.currentTime = 30;
    await act(async () => {
      h.audio.paused = true;
      Object.defineProperty(h.audio, "ended", { value: true, configurable: true });
      h.audio.dispatchEvent(new Event("pause"));
      h.audio.dispatchEvent(new Event("ended"));
    });
    expect(h.store.getSnapshot().isPlaying).toBe(true);
    Object.defineProperty(h.audio, "ended", { value: false, configurable: true });
    await act(async () => {
      await Promise.resolve();
      h.audio.dispatchEvent(new Event("loadedmetadata"));
    });
    await h.settle();
    expect([h.audio.src, h.audio.currentTime, h.audio.paused]).toEqual(["u:/c/1.m4a", 0, false]);
    act(() => h.media.frame());
    expect(h.shown()).toBe(30);

    act(() => h.store.actions.seek(89, "test"));
    await h.arrive();
    await act(async () => {
      h.audio.paused = true;
      h.audio.dispatchEvent(new Event("ended"));
    });
    expect(h.store.getSnapshot().isPlaying).toBe(false);
  });

  it("routed into a graph, hands over once the end is heard and goes on in the next chunk, never back into the ended one", async () => {
    const h = harness({ startAt: 29, routed: true });
    const clock = h.media.contexts[0]!;
    clock.currentTime = 0;
    await h.arrive();
    await act(async () => h.store.actions.play("test"));
    // The element ends with about a second queued; the playhead follows the sound.
    clock.currentTime = 0.2;
    h.audio.currentTime = 30.016;
    await act(async () => {
      h.audio.paused = true;
      h.audio.ended = true;
      h.audio.dispatchEvent(new Event("pause"));
      h.audio.dispatchEvent(new Event("ended"));
    });
    clock.currentTime = 0.99;
    act(() => h.media.frame());
    expect([h.audio.src, h.shown()]).toEqual(["u:/c/0.m4a", 29.99]);
    // Heard to the end: the next chunk loads, and its start plays before any frame reports it
    // (the playhead's last report, 29.99 s, lies in the ended chunk).
    clock.currentTime = 1.01;
    act(() => h.media.frame());
    await h.settle();
    await act(async () => {
      h.audio.ended = false;
      h.audio.currentTime = 0;
      h.audio.dispatchEvent(new Event("emptied"));
      h.audio.dispatchEvent(new Event("loadedmetadata"));
    });
    await h.settle();
    expect([h.audio.src, h.audio.currentTime, h.audio.paused, h.shown()]).toEqual(["u:/c/1.m4a", 0, false, 30]);
    clock.currentTime = 1.5;
    h.audio.currentTime = 1.5;
    act(() => h.media.frame());
    expect([h.audio.src, h.shown(), h.store.getSnapshot().isPlaying]).toEqual(["u:/c/1.m4a", 30.49, true]);
  });

  it.each([
    ["a play cut short by a new source", "AbortError", true],
    ["a refused play", "NotAllowedError", false],
  ])("%s leaves the player %s", async (_name, error, playing) => {
    const h = harness();
    await h.arrive();
    h.audio.play = () => Promise.reject(new DOMException("play()", error));
    await act(async () => h.store.actions.play("test"));
    await h.settle();
    expect(h.store.getSnapshot().isPlaying).toBe(playing);
  });

  it("while the chunks are asked for loads the whole file only once playing is asked for, then hands over", async () => {
    const h = harness({ chunks: null, chunksPending: true });
    await h.settle();
    act(() => h.store.actions.seek(50, "test"));
    expect(h.audio.src).toBe("");
    await act(async () => h.store.actions.play("test"));
    // The place waits for the file's length (the web view drops a jump asked for before it,
    // and the file would play from its start); it plays once the jump is done.
    expect([h.audio.src, h.audio.paused]).toEqual(["u:/r/long.trm", true]);
    await h.arrive();
    expect([h.audio.src, h.audio.currentTime, h.audio.paused]).toEqual(["u:/r/long.trm", 50, false]);
    h.audio.currentTime = 52;
    act(() => h.media.frame());
    h.view.rerender(h.ui({ chunks: rows, chunksPending: false }));
    await h.arrive();
    expect([h.audio.src, h.audio.currentTime, h.audio.paused]).toEqual(["u:/c/1.m4a", 22, false]);
  });

  // The whole file given straight (no chunks): a seek made and Play pressed while it loads play
  // from the seek once it has loaded; the loading file's report of 0 never moves the playhead.
  it("plays a whole file from a seek made while it loaded", async () => {
    const h = harness({ chunks: null });
    h.audio.readyState = 0;
    await h.settle();
    expect(h.audio.src).toBe("u:/r/long.trm");
    act(() => h.store.actions.seek(50, "test"));
    await act(async () => h.store.actions.play("test"));
    act(() => h.media.frame());
    expect([h.shown(), h.audio.playCalls]).toEqual([50, 0]);
    h.audio.duration = 120;
    await h.arrive();
    expect([h.audio.currentTime, h.audio.paused, h.shown()]).toEqual([50, false, 50]);
  });

  it.each([
    ["while the chunks are asked for", { chunks: null, chunksPending: true }],
    ["without chunks", { chunks: null }],
  ])("plays from the playhead when Play came before the element was taken, %s", async (_, given) => {
    const h = harness({ ...given, startAt: 50, playing: true });
    h.audio.readyState = 0;
    await h.settle();
    expect(h.audio.src).toBe("u:/r/long.trm");
    h.audio.duration = 120;
    await h.arrive();
    expect([h.audio.currentTime, h.audio.paused, h.store.getSnapshot().isPlaying]).toEqual([50, false, true]);
  });

  it("plays a short recording whole once no chunks are given", async () => {
    const h = harness({ chunks: null, chunksPending: true });
    await h.settle();
    h.view.rerender(h.ui({ chunks: null, chunksPending: false }));
    await h.settle();
    expect(h.audio.src).toBe("u:/r/long.trm");
  });
});
