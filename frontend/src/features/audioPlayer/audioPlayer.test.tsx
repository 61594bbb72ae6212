import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { MediaPlatformProvider } from "@/features/playback/mediaPlatform";
import { fakeMediaPlatform, type FakeAudio, type FakeAudioContext } from "@/features/playback/testMedia";
import { forgetChunkSets } from "@/features/playback/usePlaybackChunks";
import { installRecordingCanvas, stubElementBox } from "@/features/playback/waveform/testCanvas";
import { createFakeNative } from "@/test/fakeNative";
import { AudioPlayerPage } from "./AudioPlayerPage";
import { ChannelFilesPlayer, type ChannelConfig, type ChannelFilesPlayerProps } from "./ChannelFilesPlayer";
import { parseCheckpoints } from "./checkpoints";
import { SingleFilePlayer } from "./SingleFilePlayer";
import { TrmPlayer } from "./TrmPlayer";

type Handlers = Parameters<typeof createFakeNative>[0];
const probe4 = () => ({ streams: [{ index: 0, codec_type: "audio", channels: 4 }] });

beforeEach(() => {
  installRecordingCanvas();
  stubElementBox(300, 40);
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function playerHarness(handlers: Handlers = {}) {
  const media = fakeMediaPlatform();
  const fake = createFakeNative({ ffprobe_audio: probe4, ...handlers });
  const store = createAudioSyncStore();
  const wrap = (ui: ReactNode) => (
    <NativeProvider native={fake.native}>
      <MediaPlatformProvider platform={media.platform}>
        <AudioSyncProvider store={store}>{ui}</AudioSyncProvider>
      </MediaPlatformProvider>
    </NativeProvider>
  );
  const audios = () => media.audios as FakeAudio[];
  return { media, fake, store, wrap, audios };
}

const row = (over: Record<string, unknown> = {}) => ({
  id: "t1",
  filename: "hearing.wav",
  status: "COMPLETED",
  createdAt: "2024-05-01T10:00:00+00:00",
  duration: 10,
  fileUrl: "/rec/hearing.wav",
  channelFiles: null,
  channelPeaksJson: null,
  checkpointsJson: null,
  scheduledStartAt: null,
  ...over,
});

function renderPage(path: string, handlers: Handlers = {}) {
  const media = fakeMediaPlatform();
  const fake = createFakeNative({ ffprobe_audio: probe4, get_waveform_peaks: () => null, ...handlers });
  const router = createMemoryRouter([{ path: "/audio-player/:id", element: <AudioPlayerPage /> }, { path: "/transcripts", element: <div /> }], {
    initialEntries: [path],
  });
  const view = render(
    <NativeProvider native={fake.native}>
      <MediaPlatformProvider platform={media.platform}>
        <RouterProvider router={router} />
      </MediaPlatformProvider>
    </NativeProvider>,
  );
  return { ...view, media, fake, router };
}

describe("stored checkpoints", () => {
  it.each([
    [
      "time as text without id, a numeric id with a null time, a time that is no number",
      JSON.stringify([{ time: "12.5" }, { id: 7, time: null }, { time: "x" }]),
      [
        { id: "cp_1000", time: 12.5 },
        { id: "7", time: 0 },
      ],
    ],
    [
      "several entries without an id get distinct ids",
      JSON.stringify([{ time: 1 }, { time: 2, note: "objection" }, { time: 3, note: 4 }]),
      [
        { id: "cp_1000", time: 1 },
        { id: "cp_1000_1", time: 2, note: "objection" },
        { id: "cp_1000_2", time: 3 },
      ],
    ],
    ["an object, not a list", JSON.stringify({ time: 1 }), []],
    ["text that is not JSON", "[{time:1", []],
  ])("%s", (_name, text, expected) => {
    expect(parseCheckpoints(text, 1000)).toEqual(expected);
  });
});

describe("audio player page", () => {
  it("shows an error for an id that does not exist, and for a read that fails", async () => {
    const missing = renderPage("/audio-player/nope", { get_transcript: () => null });
    expect(await missing.findByText("Audio file not found")).toBeTruthy();
    expect(missing.getByText("Error")).toBeTruthy();
    expect(missing.getByRole("link", { name: "Back to List" }).getAttribute("href")).toBe("/transcripts");
    missing.unmount();

    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const broken = renderPage("/audio-player/t1", {
      get_transcript: () => {
        throw "database is locked";
      },
    });
    expect(await broken.findByText("Failed to load audio file")).toBeTruthy();
    expect(error).toHaveBeenCalledWith("Failed to load audio file", "database is locked");
  });

  it("plays split channel files through the channel player even when the file is a recorder file", async () => {
    const page = renderPage("/audio-player/t1", {
      get_transcript: () =>
        row({ fileUrl: "/rec/REC.TRM", channelFiles: JSON.stringify({ allMixPath: "/rec/mix.mp3", channelPaths: ["/rec/c1.mp3", "/rec/c2.mp3"] }), channelPeaksJson: "{}" }),
      compute_and_save_all_channel_peaks: () => undefined,
    });
    await waitFor(() => expect(page.container.querySelector("[data-channel-files-player]")).not.toBeNull());
    expect(page.container.querySelector("[data-trm-player]")).toBeNull();
    expect(page.getByText("Direct TRM Playback Enabled")).toBeTruthy();
    expect(page.container.querySelector("[data-trm-info]")).not.toBeNull();
  });

  const LISTEN_ONLY = "This audio file is in listen-only mode. To generate a transcript, you can:";
  it.each([
    ["an audio-only record without words", { status: "AUDIO_ONLY" }, true, false],
    ["a record without a status", { status: "" }, true, false],
    ["a finished transcript with words", { rawJson: JSON.stringify([{ word: "Yes", start: 0, end: 1 }]) }, false, true],
    ["an audio-only record that was given words", { status: "AUDIO_ONLY", wordCountFinal: 3 }, false, true],
    ["a transcript being made", { status: "whisperx-transcription-chunked" }, false, false],
  ])("%s: listen-only note %s, link to the transcript %s", async (_label, over, note, link) => {
    const page = renderPage("/audio-player/t1", { get_transcript: () => row(over) });
    await page.findByText("Audio Information");
    expect(page.queryByText(LISTEN_ONLY) !== null).toBe(note);
    expect(page.queryByRole("link", { name: "Upload a new copy with transcription enabled" }) !== null).toBe(note);
    expect(page.queryByRole("link", { name: "Open the transcript" })?.getAttribute("href") ?? null).toBe(link ? "/transcripts/t1" : null);
  });

  const mono = JSON.stringify({ streams: [{ index: 0, codec_type: "audio", channels: 1 }], format: { duration: "8.0" } });
  const fourLists = JSON.stringify({ allMixPath: "/w/mix.mp3", channelPaths: ["/w/c1.mp3", "/w/c2.mp3", "/w/c3.mp3", "/w/c4.mp3"] });
  it.each([
    ["a mono recording shows its one channel", { fileUrl: "/w/mix.mp3", sourceFilePath: "/rec/a.mp3", audioAnalysis: mono }, 1],
    ["a recording whose probe is unknown keeps every list", { fileUrl: "/w/mix.mp3", audioAnalysis: null }, 4],
    ["a recorder file keeps four although its probe says one", { fileUrl: "/w/mix.mp3", sourceFilePath: "/rec/REC.TRM", audioAnalysis: mono }, 4],
  ])("%s", async (_label, over, rows) => {
    const page = renderPage("/audio-player/t1", {
      get_transcript: () => row({ ...over, channelFiles: fourLists, channelPeaksJson: "{}" }),
      compute_and_save_all_channel_peaks: () => undefined,
    });
    await waitFor(() => expect(page.container.querySelector("[data-channel-files-player]")).not.toBeNull());
    expect(page.container.querySelectorAll("[data-channel-track]")).toHaveLength(rows);
    await waitFor(() => expect(page.fake.callsOf("compute_and_save_all_channel_peaks")).toHaveLength(1));
    expect((page.fake.callsOf("compute_and_save_all_channel_peaks")[0]?.args as { channelPaths: string[] }).channelPaths).toHaveLength(rows);
  });

  it("badges the recording, not the mix it plays", async () => {
    const page = renderPage("/audio-player/t1", { get_transcript: () => row({ fileUrl: "/w/trm_split/all_mix.mp3", sourceFilePath: "/rec/REC.TRM" }) });
    expect(await page.findByText("TRM (4ch)")).toBeTruthy();
    expect(page.queryByText("Audio (MP3)")).toBeNull();
  });

  it("computes missing channel peaks once a visit, then reads the record again", async () => {
    const one = { "0": { min: [-0.5, -0.2], max: [0.5, 0.2], duration: 10 } };
    const page = renderPage("/audio-player/t1", {
      // The second channel stays without peaks even after the computation.
      get_transcript: () => row({ channelFiles: JSON.stringify({ channelPaths: ["/rec/c1.mp3", "/rec/c2.mp3"] }), channelPeaksJson: JSON.stringify(one) }),
      compute_and_save_all_channel_peaks: () => undefined,
    });
    await waitFor(() => expect(page.fake.callsOf("get_transcript")).toHaveLength(2));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(page.fake.callsOf("compute_and_save_all_channel_peaks").map((c) => c.args)).toEqual([
      { transcriptId: "t1", channelPaths: ["/rec/c1.mp3", "/rec/c2.mp3"], maxBinsPerChannel: 1500 },
    ]);
    expect(page.fake.callsOf("get_transcript")).toHaveLength(2);
    expect(page.container.querySelectorAll("[data-channel-lane]")).toHaveLength(1);
    expect(page.getByText("No waveform")).toBeTruthy();
  });

  it("drops a record that arrives after the page moved to another id", async () => {
    let releaseA: (v: unknown) => void = () => {};
    const page = renderPage("/audio-player/a", {
      get_transcript: (args) =>
        args!.id === "a" ? new Promise((r) => (releaseA = r)) : row({ id: "b", filename: "second.wav" }),
    });
    await act(() => page.router.navigate("/audio-player/b"));
    expect(await page.findByRole("heading", { name: "second.wav" })).toBeTruthy();
    await act(async () => releaseA(row({ id: "a", filename: "first.wav" })));
    expect(page.queryByText("first.wav")).toBeNull();
  });

  it("stores an added checkpoint with the others, sorted by time", async () => {
    vi.spyOn(window, "prompt").mockReturnValue("recess");
    const page = renderPage("/audio-player/t1", {
      get_transcript: () => row({ checkpointsJson: JSON.stringify([{ id: "late", time: 5 }]) }),
      update_transcript_review_metadata: () => undefined,
    });
    fireEvent.click(await page.findByText("Add Checkpoint"));
    const [call] = page.fake.callsOf("update_transcript_review_metadata");
    const stored = JSON.parse(call!.args!.checkpointsJson as string);
    expect(stored).toEqual([{ id: expect.stringMatching(/^cp_\d+_[0-9a-z]{5}$/), time: 0, note: "recess" }, { id: "late", time: 5 }]);
  });
});

describe("the page's review pieces", () => {
  // A recorder file whose name carries its start, with one stored checkpoint 5 s in.
  const stamped = (over: Record<string, unknown> = {}) =>
    row({ filename: "court2_20260312-0930_hearing.trm", fileUrl: "/rec/court2_20260312-0930_hearing.trm", checkpointsJson: JSON.stringify([{ id: "c1", time: 5, note: "objection" }]), ...over });
  const mountStamped = (over: Record<string, unknown> = {}, handlers: Handlers = {}) =>
    renderPage("/audio-player/t1", {
      get_transcript: () => stamped(over),
      update_transcript_review_metadata: () => undefined,
      ffprobe_audio: () => ({ streams: [{ index: 0, codec_type: "audio", channels: 4, channel_layout: "4.0" }], format: { duration: "20.0" } }),
      ...handlers,
    });
  const checkpointLabel = (page: ReturnType<typeof renderPage>) => page.container.querySelector("[data-insights-drawer] li .font-mono")?.textContent;

  it.each([
    ["a recorder file named with its start", {}, { hint: true, info: true, prompt: true }],
    ["a recorder file without a start in its name", { filename: "REC4.TRM", fileUrl: "/rec/REC4.TRM" }, { hint: true, info: true, prompt: false }],
    ["a recorder file whose stored start is the named one", { scheduledStartAt: new Date(2026, 2, 12, 9, 30).toISOString() }, { hint: true, info: true, prompt: false }],
    ["a WAV named with its start", { fileUrl: "/rec/hearing_20260312-0930_.wav", filename: "hearing_20260312-0930_.wav" }, { hint: false, info: false, prompt: true }],
  ])("%s: %j", async (_label, over, shown) => {
    const page = mountStamped(over);
    await page.findByText("Audio Information");
    expect({
      hint: page.queryByText("Direct TRM Playback Enabled") !== null,
      info: page.container.querySelector("[data-trm-info]") !== null,
      prompt: page.queryByRole("dialog", { name: "Recording Time Detected" }) !== null,
    }).toEqual(shown);
  });

  it("shows the probed facts of a recorder file in its panel", async () => {
    const page = mountStamped();
    await waitFor(() => expect(page.fake.callsOf("ffprobe_audio").map((c) => c.args)).toContainEqual({ filePath: "/rec/court2_20260312-0930_hearing.trm" }));
    fireEvent.click(await page.findByRole("button", { name: /TRM File Metadata/ }));
    const panel = page.container.querySelector("[data-trm-info]")!.textContent;
    expect(panel).toContain("Duration00:00:20");
    expect(panel).toContain("Channels: 4");
    expect(panel).toContain("Layout: 4.0");
  });

  it("opens the drawer from the head, jumps to a checkpoint and stores a deletion", async () => {
    const page = mountStamped();
    fireEvent.click(await page.findByRole("button", { name: "Show Insights" }));
    expect(page.container.querySelector('[data-insights-drawer="open"]')).not.toBeNull();
    expect(page.getByRole("button", { name: "Hide Insights" })).toBeTruthy();
    // The drawer's own trigger stays hidden: the head's button is the one way to it.
    expect(page.getAllByRole("button", { name: /Insights/ })).toHaveLength(1);
    expect(checkpointLabel(page)).toBe("00:05.000");
    fireEvent.click(page.getByText("objection"));
    await waitFor(() => expect(page.container.querySelector("[data-trm-time]")?.getAttribute("data-time")).toBe("4.50"));
    fireEvent.click(page.getByTitle("Delete checkpoint"));
    expect(page.fake.callsOf("update_transcript_review_metadata").map((c) => c.args)).toEqual([{ id: "t1", checkpointsJson: "[]" }]);
    expect(page.getByText("No checkpoints yet. Use the controls to mark important moments.")).toBeTruthy();
  });

  it("accepting the found start stores it and turns the labels to wall-clock time", async () => {
    const page = mountStamped();
    fireEvent.click(await page.findByRole("button", { name: "Set Start Time" }));
    expect(page.fake.callsOf("update_transcript_review_metadata").map((c) => c.args)).toEqual([
      { id: "t1", scheduledStartAt: new Date(2026, 2, 12, 9, 30).toISOString() },
    ]);
    expect(page.queryByRole("dialog", { name: "Recording Time Detected" })).toBeNull();
    fireEvent.click(page.getByRole("button", { name: "Show Insights" }));
    expect(checkpointLabel(page)).toBe("09:30:05.000");
  });

  it("'Not Now' only hides the prompt; a failed store is logged and the start stays on the page", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const dismissed = mountStamped();
    fireEvent.click(await dismissed.findByRole("button", { name: "Not Now" }));
    expect(dismissed.queryByRole("dialog", { name: "Recording Time Detected" })).toBeNull();
    expect(dismissed.fake.callsOf("update_transcript_review_metadata")).toHaveLength(0);
    dismissed.unmount();

    const failing = mountStamped({}, {
      update_transcript_review_metadata: () => {
        throw "database is locked";
      },
    });
    fireEvent.click(await failing.findByRole("button", { name: "Set Start Time" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to persist scheduledStartAt", "database is locked"));
    fireEvent.click(failing.getByRole("button", { name: "Show Insights" }));
    expect(checkpointLabel(failing)).toBe("09:30:05.000");
  });
});

describe("single-file player", () => {
  const mount = () => {
    const h = playerHarness();
    const onTranscribe = vi.fn();
    const view = render(
      h.wrap(
        <SingleFilePlayer
          audioSrc="http://127.0.0.1:17620/files?path=/a.wav"
          peaks={{ duration: 10, min: new Float32Array([-0.5, -0.2]), max: new Float32Array([0.5, 0.2]) }}
          checkpoints={[]}
          onAddCheckpoint={() => {}}
          onTranscribeSelection={onTranscribe}
          audioTimeToLocalTime={(t) => `${t}`}
        />,
      ),
    );
    return { ...h, view, onTranscribe };
  };

  it("changes speed while playing without moving or stopping", async () => {
    const s = mount();
    await waitFor(() => expect(s.audios()[0]?.src).toContain("/a.wav"));
    const el = s.audios()[0]!;
    fireEvent.click(s.view.getByText("Play"));
    expect(el.paused).toBe(false);
    el.currentTime = 4.2;
    fireEvent.change(s.view.getByLabelText("Speed"), { target: { value: "1.5" } });
    expect([el.playbackRate, el.currentTime, el.paused, el.loads, s.audios().length]).toEqual([1.5, 4.2, false, 0, 1]);
  });

  it("asks for a selection before transcribing one", () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const s = mount();
    fireEvent.click(s.view.getByText("Transcribe Selection"));
    expect(alert).toHaveBeenCalledWith("Please make a selection first");
    expect(confirm).not.toHaveBeenCalled();
    expect(s.onTranscribe).not.toHaveBeenCalled();

    act(() => s.store.actions.setSelection({ start: 3, end: 5 }, "waveform"));
    fireEvent.click(s.view.getByText("Transcribe Selection"));
    expect(confirm).toHaveBeenCalledWith("Transcribe selection from 2.0s?");
    expect(s.onTranscribe).toHaveBeenCalledWith(3, 5);
  });
});

describe("recorder-file player", () => {
  const mount = () => {
    const h = playerHarness();
    const times: number[] = [];
    const view = render(h.wrap(<TrmPlayer trmFilePath="/rec/REC.TRM" currentTime={0} onTimeChange={(t) => times.push(t)} onDuration={() => {}} duration={60} />));
    return { ...h, view, times };
  };

  it("goes back to 0 on 'Back 10s' five seconds in and keeps playing; stands at 0 after the end", async () => {
    const s = mount();
    await waitFor(() => expect(s.audios()[0]?.src).toContain("REC.TRM"));
    const el = s.audios()[0]!;
    fireEvent.click(s.view.getByLabelText("Play"));
    act(() => s.store.actions.setTimeExternal(5, "test"));
    el.currentTime = 5;
    fireEvent.click(s.view.getByLabelText("Back 10s"));
    expect([el.currentTime, el.paused, s.times.at(-1)]).toEqual([0, false, 0]);

    el.currentTime = 60;
    act(() => {
      el.pause();
      el.dispatchEvent(new Event("ended"));
    });
    expect([s.store.getSnapshot().isPlaying, s.times.at(-1)]).toEqual([false, 0]);
  });

  it("plays a long recording from chunks: a chunk's own end and jumps are not the recording's", async () => {
    forgetChunkSets();
    const h = playerHarness({
      get_playback_chunks: () => ({
        durationSec: 60,
        reason: "",
        chunks: [0, 1].map((i) => ({ chunkIndex: i, filePath: `/c/part${i}.m4a`, startSec: 30 * i, endSec: 30 * i + 30 })),
      }),
    });
    const times: number[] = [];
    const view = render(h.wrap(<TrmPlayer trmFilePath="/rec/LONG.TRM" currentTime={0} onTimeChange={(t) => times.push(t)} onDuration={() => {}} duration={60} />));
    await waitFor(() => expect(h.audios()[0]?.src).toContain("part0.m4a"));
    const el = h.audios()[0]!;
    await act(async () => el.dispatchEvent(new Event("loadedmetadata")));
    fireEvent.click(view.getByLabelText("Play"));
    await act(async () => {});
    // The element's own jump inside a chunk is a chunk's time, not the recording's.
    act(() => el.seekTo(5));
    expect(h.store.getSnapshot().currentTime).toBe(0);
    const endOf = async (local: number) => {
      el.currentTime = local;
      await act(async () => {
        el.paused = true;
        Object.defineProperty(el, "ended", { value: true, configurable: true });
        el.dispatchEvent(new Event("pause"));
        el.dispatchEvent(new Event("ended"));
        Object.defineProperty(el, "ended", { value: false, configurable: true });
      });
    };
    await endOf(30);
    expect([h.store.getSnapshot().isPlaying, times.at(-1)]).toEqual([true, 30]);
    await waitFor(() => expect(el.src).toContain("part1.m4a"));
    await act(async () => el.dispatchEvent(new Event("loadedmetadata")));
    await endOf(30);
    expect([h.store.getSnapshot().isPlaying, times.at(-1)]).toEqual([false, 0]);
  });

  it("follows an element moved by whoever holds it", async () => {
    const s = playerHarness();
    let held: HTMLAudioElement | null = null;
    const times: number[] = [];
    render(s.wrap(<TrmPlayer trmFilePath="/rec/REC.TRM" currentTime={0} onTimeChange={(t) => times.push(t)} onDuration={() => {}} onAudioRef={(el) => (held = el)} />));
    await waitFor(() => expect(s.audios()[0]?.src).toContain("REC.TRM"));
    expect(held).toBe(s.audios()[0]);
    act(() => s.audios()[0]!.seekTo(42));
    expect([s.store.getSnapshot().currentTime, times.at(-1)]).toEqual([42, 42]);
  });

  it("splits the stream into its probed channels and mutes one through its gain", async () => {
    const s = mount();
    await waitFor(() => expect(s.view.container.querySelectorAll("[data-trm-channel]")).toHaveLength(4));
    const ctx = s.media.contexts[0] as unknown as FakeAudioContext;
    expect(ctx.of("splitter")).toHaveLength(1);
    fireEvent.click(s.view.getAllByTitle("Mute channel")[1]!);
    const gains = ctx.of("gain").map((g) => g.gain!.value);
    expect(gains).toEqual([1, 0, 1, 1]);
    expect(s.view.getByText("3/4 channels")).toBeTruthy();
  });

  it("shows a file that cannot be played", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const s = mount();
    await waitFor(() => expect(s.audios()[0]?.src).toContain("REC.TRM"));
    act(() => s.audios()[0]!.fail());
    expect(s.view.getByText("Failed to load audio file")).toBeTruthy();
  });
});

describe("channel files player", () => {
  const FILES = { allMixPath: "/s/mix.mp3", channelPaths: ["/s/c1.mp3", "/s/c2.mp3", "/s/c3.mp3"] };
  const mount = (over: Partial<ChannelFilesPlayerProps> = {}) => {
    const h = playerHarness();
    const configs: ChannelConfig[] = [];
    const props = (more: Partial<ChannelFilesPlayerProps>): ChannelFilesPlayerProps => ({
      channelFiles: FILES,
      channelConfig: null,
      currentTime: 0,
      onTimeChange: () => {},
      onConfigChange: (c) => configs.push(c),
      duration: 30,
      ...over,
      ...more,
    });
    const view = render(h.wrap(<ChannelFilesPlayer {...props({})} />));
    const rerender = (more: Partial<ChannelFilesPlayerProps>) => view.rerender(h.wrap(<ChannelFilesPlayer {...props(more)} />));
    const clock = () => s.audios().filter((a) => a.muted).at(-1)!;
    const channels = () => s.audios().filter((a) => !a.muted);
    const s = { ...h, view, configs, rerender, clock, channels };
    return s;
  };
  const ready = async (s: ReturnType<typeof mount>) => {
    await waitFor(() => expect(s.channels()).toHaveLength(3));
    await waitFor(() => expect(s.clock().src).toContain("mix.mp3"));
  };

  it("keeps a channel whose file fails silent while the others play", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = mount();
    await ready(s);
    act(() => {
      s.channels()[1]!.refusePlay = true;
      s.channels()[1]!.fail();
    });
    fireEvent.click(s.view.getByLabelText("Play"));
    expect(s.channels().map((a) => a.paused)).toEqual([false, true, false]);
    expect(s.view.getByText("Failed to load channel 2")).toBeTruthy();
  });

  it("continues from the new position after a seek while playing; starts 50 ms after a seek when asked to", async () => {
    const s = mount({ autoplayOnExternalSeek: true });
    await ready(s);
    const bar = s.view.container.querySelector("[data-progress]")!;
    fireEvent.click(bar, { clientX: 150 });
    await waitFor(() => expect(s.store.getSnapshot().isPlaying).toBe(true));
    expect(s.clock().currentTime).toBe(15);
    fireEvent.click(bar, { clientX: 60 });
    act(() => s.clock().seekTo(s.clock().currentTime));
    expect(s.channels().map((a) => [a.currentTime, a.paused])).toEqual(Array(3).fill([6, false]));
  });

  it("changes the mix only through the configuration it is given", async () => {
    const s = mount();
    await ready(s);
    fireEvent.click(s.view.getByLabelText("Play"));
    fireEvent.click(s.view.getByLabelText("Ch 2"));
    expect(s.configs.at(-1)!.channels.map((c) => c.enabled)).toEqual([true, false, true]);
    expect(s.channels()[1]!.paused).toBe(false);
    s.rerender({ channelConfig: s.configs.at(-1)! });
    expect(s.channels()[1]!.paused).toBe(true);
  });

  it("lists the words of enabled channels, rings the one under the playhead and plays from just before a word", async () => {
    const w = (word: string, start: number, end: number, channel?: number) => ({ word, start, end, ...(channel === undefined ? {} : { channel }) });
    const words = [w("later", 3, 3.4, 0), w("yes", 0.05, 0.3, 0), w("objection", 1, 1.6, 1), w("noted", 2, 2.5), w("hidden", 0.5, 0.9, 2)];
    const config: ChannelConfig = { channels: [0, 1, 2].map((i) => ({ index: i, label: `Ch ${i + 1}`, enabled: i !== 2, volume: 1 })) };
    const s = mount({ words, channelConfig: config });
    await ready(s);
    const groups = [...s.view.container.querySelectorAll("[data-word-group]")].map((g) => [...g.querySelectorAll("button")].map((b) => b.textContent));
    expect(groups).toEqual([["yes", "later"], ["objection"], ["noted"]]);
    act(() => s.store.actions.seek(2, "test"));
    expect(s.view.getByText("noted").getAttribute("aria-current")).toBe("true");
    act(() => s.store.actions.seek(2.5, "test"));
    expect(s.view.getByText("noted").getAttribute("aria-current")).toBeNull();
    fireEvent.click(s.view.getByText("yes"));
    expect(s.store.getSnapshot().currentTime).toBe(0);
    fireEvent.click(s.view.getByText("objection"));
    expect(s.store.getSnapshot().currentTime).toBeCloseTo(0.9);
  });

  it("keeps time on the next file when the mix cannot be loaded", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const s = mount();
    await ready(s);
    act(() => s.clock().fail());
    await waitFor(() => expect(s.clock().src).toContain("c1.mp3"));
  });
});

describe.each([
  [
    "recorder-file player",
    () => {
      const h = playerHarness();
      const reports = { times: [] as number[], playing: [] as boolean[] };
      const view = render(
        h.wrap(
          <TrmPlayer trmFilePath="/rec/REC.TRM" currentTime={0} onTimeChange={(t) => reports.times.push(t)} onPlayingChange={(p) => reports.playing.push(p)} onDuration={() => {}} duration={60} />,
        ),
      );
      const ready = () => waitFor(() => expect(view.container.querySelectorAll("[data-trm-channel]")).toHaveLength(4));
      const enabled = () => [...view.container.querySelectorAll("[data-trm-channel]")].map((r) => r.getAttribute("data-enabled") === "true");
      return { ...h, view, reports, ready, enabled };
    },
  ],
  [
    "channel files player",
    () => {
      const h = playerHarness();
      const reports = { times: [] as number[], playing: [] as boolean[] };
      const configs: ChannelConfig[] = [];
      const view = render(
        h.wrap(
          <ChannelFilesPlayer
            channelFiles={{ allMixPath: "/s/mix.mp3", channelPaths: ["/s/c1.mp3", "/s/c2.mp3"] }}
            channelConfig={null}
            currentTime={0}
            onTimeChange={(t) => reports.times.push(t)}
            onPlayingChange={(p) => reports.playing.push(p)}
            onConfigChange={(c) => configs.push(c)}
            duration={60}
          />,
        ),
      );
      const ready = () => waitFor(() => expect(view.getByLabelText("Play").hasAttribute("disabled")).toBe(false));
      const enabled = () => configs.at(-1)!.channels.map((c) => c.enabled);
      return { ...h, view, reports, ready, enabled };
    },
  ],
])("%s transport", (_name, mount) => {
  it.each([
    ["the start", 0, 0],
    ["the middle", 150, 30],
    ["the end", 300, 60],
  ])("seeks to %s of the recording from the position bar and reports the playhead", async (_where, clientX, time) => {
    const s = mount();
    await s.ready();
    if (clientX === 0) act(() => s.store.actions.seek(12, "test"));
    fireEvent.click(s.view.getByRole("slider", { name: "Position" }), { clientX });
    expect([s.store.getSnapshot().currentTime, s.reports.times.at(-1)]).toEqual([time, time]);
  });

  it("plays and pauses from its button, reporting each change but not the first state", async () => {
    const s = mount();
    await s.ready();
    expect(s.reports.playing).toEqual([]);
    fireEvent.click(s.view.getByLabelText("Play"));
    fireEvent.click(s.view.getByLabelText("Pause"));
    expect(s.reports.playing).toEqual([true, false]);
  });

  it.each([
    ["Mute all", false],
    ["Unmute all", true],
  ])("switches every channel with '%s'", async (button, on) => {
    const s = mount();
    await s.ready();
    if (on) fireEvent.click(s.view.getByText("Mute all"));
    fireEvent.click(s.view.getByText(button));
    expect(s.enabled().every((e) => e === on)).toBe(true);
  });
});
