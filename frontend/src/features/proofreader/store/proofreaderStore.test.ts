// @vitest-environment jsdom
import type { WordJson } from "@qeb/pipeline";
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { resetWordSaveQueues } from "../state/wordSaveQueue";
import { fingerprintOf } from "../state/wordWrites";
import type { ProofreaderDeps, ProofreaderStore } from "./proofreaderStore";
import { forgetChunkSets } from "@/features/playback/usePlaybackChunks";
import { rangePreviewSrc } from "./audioStore";
import { AUDIO_LOAD_ERROR } from "./useAudioLoading";
import { WAVEFORM_ERROR } from "./usePeaksLoading";
import { useProofreaderLoading, useProofreaderSession } from "./useProofreaderSession";

const word = (w: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word: w, start, end, ...extra });

function record(patch: Partial<Transcript> = {}): Transcript {
  const base = { id: "t1", filename: "rec.mp3", status: "COMPLETED", createdAt: "2026-01-01T00:00:00Z" } as Transcript;
  return { ...base, fileUrl: "/audio/rec.mp3", rawJson: "[]", wordCountInitial: 0, ...patch } as Transcript;
}

type Handlers = Parameters<typeof createFakeNative>[0];

/** Every slice's fields at once. */
const state = (store: ProofreaderStore) => ({
  ...store.record.get(),
  ...store.words.slice.get(),
  ...store.review.slice.get(),
  ...store.channels.slice.get(),
  ...store.audio.slice.get(),
});

/** A fake shell holding one stored transcript; writes land in it. */
function setup(stored: Transcript | null, handlers: Handlers = {}, extra: Partial<ProofreaderDeps> = {}) {
  const row = { current: stored };
  const fake = createFakeNative({
    get_transcript: () => (row.current ? { ...row.current } : null),
    get_audio_chunks: () => [],
    get_waveform_peaks: () => null,
    compute_and_save_waveform_peaks: () => ({ bins: 2, duration: 5, min: [0, -1], max: [0, 1] }),
    update_transcript_data: (a) => {
      row.current = { ...row.current!, rawJson: a!.rawJson as string, fullText: a!.fullText as string };
    },
    update_transcript_review_metadata: () => null,
    update_transcript_channel_config: () => null,
    compute_and_save_all_channel_peaks: () => null,
    ensure_trm_playback_assets: () => ({ repaired: false, message: "" }),
    ...handlers,
  });
  const api = createDesktopApi({ invoke: fake.native.invoke, listen: fake.native.listen });
  const session = new Map<string, string>();
  const deps: ProofreaderDeps = {
    api,
    playableAudioUrl: async (r) => (r.fileUrl ? `http://files/${r.fileUrl}` : null),
    peakSourcePath: (r) => r.fileUrl,
    session: { getItem: (k) => session.get(k) ?? null, setItem: (k, v) => void session.set(k, v) },
    ...extra,
  };
  const hook = renderHook(
    ({ id }) => {
      const store = useProofreaderSession(id, deps);
      useProofreaderLoading(store);
      return store;
    },
    { initialProps: { id: stored?.id ?? "missing" } },
  );
  return { fake, row, hook, session };
}

beforeEach(() => {
  resetWordSaveQueues();
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "time").mockImplementation(() => {});
  vi.spyOn(console, "timeEnd").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("loading", () => {
  it.each([
    ["no stored record", null, {}, "Transcript not found"],
    ["a failing read", record(), { get_transcript: () => Promise.reject("db locked") }, "Failed to load transcript"],
  ])("%s shows the error screen", async (_name, stored, handlers, text) => {
    const { hook } = setup(stored, handlers as Handlers);
    await waitFor(() => expect(state(hook.result.current).loading).toBe(false));
    expect(state(hook.result.current).loadError).toBe(text);
  });

  it("applies the record's words and review fields; a missing audio file gives the audio notice", async () => {
    const stored = record({
      fileUrl: null,
      rawJson: JSON.stringify([word("b", 2, 3), word("a", 0, 1)]),
      notesJson: '{"proofreaderSummary":"hi"}',
      checkpointsJson: '[{"id":"c","time":4}]',
      scheduledStartAt: "2026-01-01T09:00:00Z",
    });
    const { hook } = setup(stored);
    await waitFor(() => expect(state(hook.result.current).audioError).toBe(AUDIO_LOAD_ERROR));
    const r = state(hook.result.current);
    expect(r.words.map((w) => w.word)).toEqual(["a", "b"]);
    expect(r.reviewerNotes).toBe("hi");
    expect(r.checkpoints).toEqual([{ id: "c", time: 4 }]);
    expect(r.scheduledStartAt).toBe("2026-01-01T09:00:00Z");
  });

  it("fetches a processing transcript every 2 s until it is final, the words following", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { hook, row, fake } = setup(record({ status: "PENDING" }));
    await waitFor(() => expect(state(hook.result.current).transcript?.status).toBe("PENDING"));
    row.current = { ...row.current!, rawJson: JSON.stringify([word("new", 0, 1)]) };
    await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
    expect(state(hook.result.current).words.map((w) => w.word)).toEqual(["new"]);
    row.current = { ...row.current!, status: "COMPLETED" };
    await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
    const reads = fake.callsOf("get_transcript").length;
    await act(async () => void (await vi.advanceTimersByTimeAsync(6000)));
    expect(fake.callsOf("get_transcript").length).toBe(reads);
  });

  it("a refresh never replaces words whose save has not landed", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let release: () => void = () => {};
    const { hook, row } = setup(record({ status: "PROCESSING", rawJson: JSON.stringify([word("old", 0, 1)]) }), {
      update_transcript_data: () => new Promise<void>((resolve) => (release = resolve)),
    });
    await waitFor(() => expect(state(hook.result.current).words).toHaveLength(1));
    act(() => void hook.result.current.words.saveWords([word("edited", 0, 1)]));
    await act(async () => void (await vi.advanceTimersByTimeAsync(2100)));
    expect(row.current!.rawJson).toContain("old");
    expect(state(hook.result.current).words.map((w) => w.word)).toEqual(["edited"]);
    await act(async () => release());
  });

  it("a refresh follows the stored words by their text, without keeping the record's copy of it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const listOf = (...ws: string[]) => JSON.stringify(ws.map((w, i) => word(w, i, i + 0.5)));
    const { hook, row } = setup(record({ status: "PROCESSING", fullText: "ab cd", rawJson: listOf("ab", "cd") }));
    await waitFor(() => expect(state(hook.result.current).words).toHaveLength(2));
    expect(state(hook.result.current).transcript!.rawJson).toBeNull();
    // A heard mark is the page's own until a save: a refresh of the same text keeps it.
    const marked = state(hook.result.current).words.map((w, i) => (i === 0 ? { ...w, confirmed: true } : w));
    act(() => hook.result.current.words.setWords(marked));
    for (const [rawJson, expected] of [
      [` ${listOf("ab", "cd")}`.slice(1), marked],
      // Another text of the same length is another list.
      [listOf("ab", "ce"), JSON.parse(listOf("ab", "ce"))],
    ] as const) {
      row.current = { ...row.current!, rawJson };
      await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
      expect(state(hook.result.current).words).toEqual(expected);
    }
  });

  it.each([
    ["a full text", { fullText: "a" }, null],
    ["a rendered text", { fullText: "", renderedText: "a" }, null],
    ["no other text", { fullText: " ", renderedText: null }, "[]"],
  ])("the record drops its word JSON, read into the words, when it has %s", async (_name, patch, kept) => {
    const { hook } = setup(record(patch));
    await waitFor(() => expect(state(hook.result.current).loading).toBe(false));
    expect(state(hook.result.current).transcript!.rawJson).toBe(kept);
  });

  it.each([
    ["a message naming the format", "AVI not supported for waveform", "AVI not supported for waveform"],
    ["any other failure", "Decoder: broken", WAVEFORM_ERROR],
  ])("a failing peaks computation with %s", async (_name, failure, shown) => {
    const { hook } = setup(record(), { compute_and_save_waveform_peaks: () => Promise.reject(failure) });
    await waitFor(() => expect(state(hook.result.current).waveformError).toBe(shown));
    expect(state(hook.result.current).mixPeaks).toBeNull();
  });

  it("uses stored mix peaks of chunks whose signature matches, and stitches stale ones anew", async () => {
    const chunks = [
      { channelIndex: -1, chunkIndex: 0, filePath: "/c0.mp3", globalStartSec: 0, globalEndSec: 50, durationSec: 50, sourceFile: null },
      { channelIndex: -1, chunkIndex: 1, filePath: "/c1.mp3", globalStartSec: 50, globalEndSec: 101, durationSec: 51, sourceFile: null },
    ];
    const stored100 = { bins: 2, duration: 100, min: [0, 0], max: [0, 0] };
    const stitched = { bins: 2, duration: 101, min: [-1, -1], max: [1, 1] };
    const handlers: Handlers = {
      get_audio_chunks: () => chunks,
      get_waveform_peaks: () => stored100,
      compute_stitched_waveform_peaks_for_mix_chunks: () => stitched,
      save_waveform_peaks: () => null,
    };
    const first = setup(record(), handlers);
    await waitFor(() => expect(first.fake.callsOf("save_waveform_peaks")).toHaveLength(1));
    expect(first.session.get("qeb_proof_mix_wave_paths_t1")).toBe("/c0.mp3|/c1.mp3");
    first.hook.unmount();

    const second = setup(record(), handlers);
    second.session.set("qeb_proof_mix_wave_paths_t1", "/c0.mp3|/c1.mp3");
    second.hook.rerender({ id: "t1" });
    await waitFor(() => expect(state(second.hook.result.current).mixPeaks?.duration).toBe(100));
    expect(second.fake.callsOf("compute_stitched_waveform_peaks_for_mix_chunks")).toHaveLength(0);
  });

  const chunkRow = (i: number, filePath: string) => ({ channelIndex: -1, chunkIndex: i, filePath, globalStartSec: 30 * i, globalEndSec: 30 * i + 30, durationSec: 30, sourceFile: null });
  const cutSet = { durationSec: 60, reason: "", chunks: [0, 1].map((i) => ({ chunkIndex: i, filePath: `/cut/part${i}.m4a`, startSec: 30 * i, endSec: 30 * i + 30 })) };
  it.each([
    // A short recording plays whole; its file is what a range preview plays.
    ["a short recording", { get_playback_chunks: () => ({ durationSec: 20, reason: "short", chunks: [] }) }, [], "http://files//audio/rec.mp3", false],
    // Chunks cut on demand play, yet the preview plays the whole file (a chunk's times are not the
    // recording's) and the peaks still come from the file.
    ["chunks cut on demand", { get_playback_chunks: () => cutSet }, ["/cut/part0.m4a", "/cut/part1.m4a"], "http://files//audio/rec.mp3", false],
    // Stored chunks have no one file: the player plays a range itself; none are cut on demand.
    ["stored chunks", { get_audio_chunks: () => [chunkRow(0, "/c0.mp3"), chunkRow(1, "/c1.mp3")], get_playback_chunks: () => cutSet, compute_stitched_waveform_peaks_for_mix_chunks: () => ({ bins: 2, duration: 60, min: [0, 0], max: [0, 0] }), save_waveform_peaks: () => null }, ["/c0.mp3", "/c1.mp3"], null, true],
  ])("%s: what plays and what a range preview gets", async (_name, handlers, played, preview, stitched) => {
    forgetChunkSets();
    const { fake, hook } = setup(record(), handlers as Handlers);
    const audio = () => hook.result.current.audio.slice.get();
    await waitFor(() => expect(audio().mixChunks.map((c) => c.filePath)).toEqual(played));
    await waitFor(() => expect(audio().mixPeaks).not.toBeNull());
    // The chunk follower gives the element a chunk; the preview keeps to the recording.
    if (played.length > 0) act(() => hook.result.current.audio.setAudioSrc("http://files//chunk"));
    expect(rangePreviewSrc(audio())).toBe(preview);
    expect(fake.callsOf("compute_stitched_waveform_peaks_for_mix_chunks").length > 0).toBe(stitched);
    expect(fake.callsOf("get_playback_chunks")).toHaveLength(stitched ? 0 : 1);
  });

  it("tries a failing all-channel peaks computation once, not in a loop", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { fake, hook } = setup(record({ channelFiles: '{"channelPaths":["/0.mp3","/1.mp3"]}' }), {
      compute_and_save_all_channel_peaks: () => Promise.reject("Decoder: broken"),
    });
    await waitFor(() => expect(state(hook.result.current).transcript).not.toBeNull());
    await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
    expect(fake.callsOf("compute_and_save_all_channel_peaks")).toHaveLength(1);
  });

  it("drops a record that answers after the page closed", async () => {
    let answer: (t: Transcript) => void = () => {};
    const { hook } = setup(record(), { get_transcript: () => new Promise((r) => (answer = r)) });
    const seen = hook.result;
    hook.unmount();
    await act(async () => answer(record({ rawJson: JSON.stringify([word("late", 0, 1)]) })));
    expect(seen.current.words.current()).toEqual([]);
  });
});

describe("saving", () => {
  const whisper = [word("one", 0, 0.5, { tokenOrigin: "whisperx" }), word("two", 0.6, 1.1, { tokenOrigin: "whisperx" })];

  it("two saves without edits keep every origin; a changed word becomes the user's", async () => {
    const { hook, row } = setup(record({ rawJson: JSON.stringify(whisper) }));
    await waitFor(() => expect(state(hook.result.current).words).toHaveLength(2));
    await act(() => hook.result.current.words.saveWords(state(hook.result.current).words.slice()));
    await act(() => hook.result.current.words.saveWords(state(hook.result.current).words.slice()));
    expect(JSON.parse(row.current!.rawJson!).map((w: WordJson) => w.tokenOrigin)).toEqual(["whisperx", "whisperx"]);
    const edited = state(hook.result.current).words.map((w, i) => (i === 1 ? { ...w, word: "too" } : w));
    await act(() => hook.result.current.words.saveWords(edited));
    expect(JSON.parse(row.current!.rawJson!).map((w: WordJson) => w.tokenOrigin)).toEqual(["whisperx", "user"]);
    expect(row.current!.fullText).toBe("one too");
    expect(state(hook.result.current).saveStatus).toBe("saved");
  });

  it("an edit of the record's list is sent as the changed word alone, against the stored list", async () => {
    const six = ["may", "it", "please", "the", "court", "today"].map((w, i) => word(w, i, i + 0.5, { tokenOrigin: "whisperx" }));
    const { hook, row, fake } = setup(record({ rawJson: JSON.stringify(six) }), {
      update_transcript_words: (a) => {
        const stored = row.current!.rawJson!;
        if (a!.baseHash !== fingerprintOf(stored)) throw "Stale word list: the stored list changed";
        const words = JSON.parse(stored) as WordJson[];
        words.splice(a!.start as number, a!.deleteCount as number, ...(JSON.parse(a!.wordsJson as string) as WordJson[]));
        // The store joins the changed list's words when the change carries no text.
        const fullText = (a!.fullText as string | undefined) ?? words.map((w) => w.word).join(" ");
        row.current = { ...row.current!, rawJson: JSON.stringify(words), fullText };
        return fingerprintOf(row.current.rawJson!);
      },
    });
    await waitFor(() => expect(hook.result.current.words.queue.isOwnLastWrite(JSON.stringify(six))).toBe(true));
    const edited = state(hook.result.current).words.map((w, i) => (i === 4 ? { ...w, word: "Court" } : w));
    await act(() => hook.result.current.words.saveWords(edited));
    expect(fake.callsOf("update_transcript_data")).toEqual([]);
    // The changed word alone: no whole-list texts travel with it.
    expect(fake.callsOf("update_transcript_words").map((c) => [c.args!.start, c.args!.deleteCount, c.args!.wordsJson, c.args!.fullText])).toEqual([
      [4, 1, JSON.stringify([{ ...six[4], word: "Court", tokenOrigin: "user" }]), undefined],
    ]);
    expect(row.current!.rawJson).toBe(JSON.stringify(state(hook.result.current).words));
    expect(row.current!.fullText).toBe("may it please the Court today");
    expect(state(hook.result.current).saveStatus).toBe("saved");
  });

  it("quick edits land in order: the stored text is the newest list", async () => {
    const finish: Array<() => void> = [];
    const { hook, row } = setup(record({ rawJson: JSON.stringify(whisper) }), {
      update_transcript_data: (a) =>
        new Promise<void>((resolve) =>
          finish.push(() => {
            row.current = { ...row.current!, rawJson: a!.rawJson as string };
            resolve();
          }),
        ),
    });
    await waitFor(() => expect(state(hook.result.current).words).toHaveLength(2));
    const saves: Promise<void>[] = [];
    act(() => {
      saves.push(hook.result.current.words.saveWords([word("a", 0, 1)]));
      saves.push(hook.result.current.words.saveWords([word("a", 0, 1), word("b", 1, 2)]));
      saves.push(hook.result.current.words.saveWords([word("a", 0, 1), word("b", 1, 2), word("c", 2, 3)]));
    });
    expect(state(hook.result.current).saveStatus).toBe("saving");
    await act(async () => finish[0]!());
    await waitFor(() => expect(finish).toHaveLength(2));
    await act(async () => finish[1]!());
    await act(() => Promise.all(saves).then(() => {}));
    expect(JSON.parse(row.current!.rawJson!).map((w: WordJson) => w.word)).toEqual(["a", "b", "c"]);
    expect(state(hook.result.current).saveStatus).toBe("saved");
  });

  it("a save pauses playback and play resumes 0.35 s before that point", async () => {
    const { hook } = setup(record({ rawJson: JSON.stringify(whisper) }));
    await waitFor(() => expect(state(hook.result.current).words).toHaveLength(2));
    const el = { currentTime: 12, pause: vi.fn() } as unknown as HTMLMediaElement;
    hook.result.current.audio.setAudioElement(el);
    await act(() => hook.result.current.words.saveWords(state(hook.result.current).words));
    expect(el.pause).toHaveBeenCalled();
    expect(hook.result.current.audio.takeResumePoint()).toBeCloseTo(11.65, 9);
    expect(hook.result.current.audio.takeResumePoint()).toBeUndefined();
  });

  it("a stored list that cannot be read is never overwritten by an empty one", async () => {
    const { hook, fake } = setup(record({ rawJson: '[{"broken": ' }));
    await waitFor(() => expect(state(hook.result.current).loading).toBe(false));
    await act(() => hook.result.current.words.saveWords([]));
    expect(fake.callsOf("update_transcript_data")).toHaveLength(0);
    expect(state(hook.result.current).saveStatus).toBe("error");
  });

  it("writes only the review key that changed", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { hook, fake } = setup(record({ checkpointsJson: '[{"id":"a","time":5},{"id":"b","time":30}]' }));
    await waitFor(() => expect(state(hook.result.current).checkpoints).toHaveLength(2));
    act(() => hook.result.current.review.addCheckpoint(12));
    const [cpCall] = fake.callsOf("update_transcript_review_metadata");
    expect(Object.keys(cpCall!.args!).sort()).toEqual(["checkpointsJson", "id"]);
    expect(JSON.parse(cpCall!.args!.checkpointsJson as string).map((c: { time: number }) => c.time)).toEqual([5, 12, 30]);

    for (const text of ["n", "no", "not", "note"]) {
      act(() => hook.result.current.review.setReviewerNotes(text));
      await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    }
    expect(fake.callsOf("update_transcript_review_metadata")).toHaveLength(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(800)));
    const calls = fake.callsOf("update_transcript_review_metadata");
    expect(calls).toHaveLength(2);
    expect(calls[1]!.args).toEqual({ id: "t1", notesJson: '{"proofreaderSummary":"note"}' });
  });

  it.each([
    ["a large change shows the prompt", true, 45, "prompt"],
    ["a small change shows the note for 7 s", true, 20, "note"],
    ["with the option off nothing shows", false, 45, "none"],
  ])("volume: %s", async (_name, option, delta, shown) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const config = [{ index: 0, label: "Judge", path: "/a", enabled: true, volume: 1 }];
    const { hook, fake } = setup(record({ channelConfig: JSON.stringify(config) }));
    await waitFor(() => expect(state(hook.result.current).channelConfig).toHaveLength(1));
    act(() => hook.result.current.channels.setPromptAfterVolumeSave(option));
    act(() => hook.result.current.channels.commitVolume({ channelIndex: 0, fromVolume: 1, toVolume: 1 + delta / 100, deltaPercent: delta }));
    act(() => hook.result.current.channels.changeChannelConfig([{ ...config[0]!, volume: 1 + delta / 100 }]));
    await act(async () => void (await vi.advanceTimersByTimeAsync(450)));
    expect(fake.callsOf("update_transcript_channel_config")).toHaveLength(1);
    const r = state(hook.result.current);
    expect([r.volumePrompt ? "prompt" : r.volumeNote ? "note" : "none"]).toEqual([shown]);
    if (shown !== "none") expect((r.volumePrompt ?? r.volumeNote)!.channelLabel).toBe("Judge");
    await act(async () => void (await vi.advanceTimersByTimeAsync(7000)));
    if (shown === "note") expect(state(hook.result.current).volumeNote).toBeNull();
  });

  it("an empty channel configuration is not saved; a renamed channel relabels its words without a pause", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const config = [{ index: 1, label: "Channel 2", path: "/a", enabled: true, volume: 1 }];
    const { hook, fake, row } = setup(record({ channelConfig: JSON.stringify(config), rawJson: JSON.stringify([word("a", 0, 1, { channel: 1 })]) }));
    await waitFor(() => expect(state(hook.result.current).words).toHaveLength(1));
    const el = { currentTime: 1, pause: vi.fn() } as unknown as HTMLMediaElement;
    hook.result.current.audio.setAudioElement(el);
    act(() => hook.result.current.channels.changeChannelConfig([{ ...config[0]!, label: "Judge" }]));
    await waitFor(() => expect(JSON.parse(row.current!.rawJson!)[0].speaker).toBe("Judge"));
    expect(el.pause).not.toHaveBeenCalled();
    expect(state(hook.result.current).saveStatus).toBe("idle");
    act(() => hook.result.current.channels.changeChannelConfig([]));
    await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
    expect(fake.callsOf("update_transcript_channel_config")).toHaveLength(0);
  });
});
