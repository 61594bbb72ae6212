// The per-transcript store's actions on their own, without the page: what each does to its slice
// and what it writes, the closing flush, and the words kept across a failed save.
import type { WordJson } from "@qeb/pipeline";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { resetWordSaveQueues } from "../state/wordSaveQueue";
import { createProofreaderStore, type ProofreaderStore } from "./proofreaderStore";
import { createSlice } from "./slice";
import { createInputActivity } from "@/shared/keyboard/inputActivity";
import { createListenTrail, HEARD_BATCH_MS } from "../editor/listenTrail";
import { removeProofInRange } from "../state/wordListOps";

const word = (w: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word: w, start, end, ...extra });
const judge = { index: 0, label: "Judge", path: "/a", enabled: true, volume: 1 };

function setup(handlers: Parameters<typeof createFakeNative>[0] = {}) {
  const fake = createFakeNative({
    update_transcript_review_metadata: () => null,
    update_transcript_channel_config: () => null,
    update_transcript_data: () => null,
    ...handlers,
  });
  const api = createDesktopApi({ invoke: fake.native.invoke, listen: fake.native.listen });
  const store = createProofreaderStore("t1", { api, playableAudioUrl: async () => null, peakSourcePath: () => null });
  store.applyFirstRecord({
    id: "t1",
    rawJson: JSON.stringify([word("good", 0, 1, { tokenOrigin: "whisperx" }), word("morning", 1, 2, { tokenOrigin: "whisperx" })]),
    checkpointsJson: '[{"id":"a","time":5},{"id":"b","time":30}]',
    channelConfig: JSON.stringify([judge]),
  } as Transcript);
  return { fake, store };
}

beforeEach(() => {
  resetWordSaveQueues();
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("store actions", () => {
  it.each<[string, (s: ProofreaderStore) => void, (s: ProofreaderStore) => unknown, unknown, string | null]>([
    ["a checkpoint goes in time order", (s) => s.review.addCheckpoint(12), (s) => s.review.slice.get().checkpoints.map((c) => c.time), [5, 12, 30], "update_transcript_review_metadata"],
    ["the start time", (s) => s.review.setScheduledStartAt("2026-01-01T09:00:00Z"), (s) => s.review.slice.get().scheduledStartAt, "2026-01-01T09:00:00Z", "update_transcript_review_metadata"],
    ["notes wait for the pause", (s) => s.review.setReviewerNotes("n"), (s) => s.review.slice.get().reviewerNotes, "n", null],
    ["a fader move waits for the pause", (s) => s.channels.changeChannelConfig([{ ...judge, volume: 2 }]), (s) => s.channels.current()[0]!.volume, 2, null],
    ["chunk rows give the timeline", (s) => s.audio.setChunks([{ channelIndex: -1, chunkIndex: 0, filePath: "/c0.mp3", globalStartSec: 0, globalEndSec: 50, durationSec: 50, sourceFile: null }] as never), (s) => s.audio.slice.get().chunkTotalDurationSec, 50, null],
    ["a heard mark is no write", (s) => s.words.setWords(s.words.current().map((w) => ({ ...w, confirmed: true }))), (s) => s.words.current().every((w) => w.confirmed), true, null],
  ])("%s", (_name, act, read, expected, written) => {
    const { store, fake } = setup();
    act(store);
    expect(read(store)).toEqual(expected);
    const writes = fake.calls.map((c) => c.command).filter((c) => c !== "update_transcript_data");
    expect(writes).toEqual(written ? [written] : []);
  });

  it("closing writes the notes and the channel settings still waiting for their pause", async () => {
    const { store, fake } = setup();
    store.review.setReviewerNotes("hand-off");
    store.channels.changeChannelConfig([{ ...judge, volume: 1.5 }]);
    store.close();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.callsOf("update_transcript_review_metadata").map((c) => c.args)).toEqual([{ id: "t1", notesJson: '{"proofreaderSummary":"hand-off"}' }]);
    expect(fake.callsOf("update_transcript_channel_config")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(fake.callsOf("update_transcript_review_metadata")).toHaveLength(1);
    expect(fake.callsOf("update_transcript_channel_config")).toHaveLength(1);
  });

  it("a failed save keeps the typed words, and the next save stores the newest list", async () => {
    let fail = true;
    const stored: string[] = [];
    const { store } = setup({
      update_transcript_data: (a) => {
        if (fail) return Promise.reject("disk full");
        stored.push(a!.rawJson as string);
        return null;
      },
    });
    const typed = store.words.current().map((w, i) => (i === 1 ? { ...w, word: "evening" } : w));
    await store.words.saveWords(typed);
    expect(store.words.slice.get().saveStatus).toBe("error");
    expect(store.words.current().map((w) => w.word)).toEqual(["good", "evening"]);
    fail = false;
    await store.words.saveWords([...store.words.current(), word("all", 2, 3)]);
    expect(store.words.slice.get().saveStatus).toBe("saved");
    expect(JSON.parse(stored.at(-1)!).map((w: WordJson) => [w.word, w.tokenOrigin])).toEqual([
      ["good", "whisperx"],
      ["evening", "user"],
      ["all", "user"],
    ]);
  });
});

describe("a transcript opened again", () => {
  // The word save queue outlives the page: the new page's store reads a record that holds, or is
  // about to hold, the list its queue wrote.
  it.each([
    ["after its save landed", false],
    ["while its save is still being written", true],
  ])("shows the words saved %s", async (_name, held) => {
    let stored = "";
    let release = () => {};
    const { store, fake } = setup({
      update_transcript_data: (a) => {
        stored = a!.rawJson as string;
        // The first write is held where asked; later ones land at once.
        if (!held || fake.callsOf("update_transcript_data").length > 1) return null;
        return new Promise<null>((resolve) => (release = () => resolve(null)));
      },
    });
    const saving = store.words.saveWords(store.words.current().map((w, i) => (i === 0 ? { ...w, word: "Good" } : w)));
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.callsOf("update_transcript_data")).toHaveLength(1);
    store.close();
    const api = createDesktopApi({ invoke: fake.native.invoke, listen: fake.native.listen });
    const again = createProofreaderStore("t1", { api, playableAudioUrl: async () => null, peakSourcePath: () => null });
    // The record as read before the write landed, or after.
    const before = JSON.stringify([word("good", 0, 1, { tokenOrigin: "whisperx" }), word("morning", 1, 2, { tokenOrigin: "whisperx" })]);
    again.applyFirstRecord({ id: "t1", rawJson: held ? before : stored } as Transcript);
    expect(again.words.current().map((w) => w.word)).toEqual(["Good", "morning"]);
    release();
    await vi.advanceTimersByTimeAsync(0);
    await saving;
    // Its own save's echo changes nothing; a later edit is stored as it should be.
    again.replaceTranscript({ id: "t1", rawJson: stored } as Transcript);
    expect(again.words.current().map((w) => w.word)).toEqual(["Good", "morning"]);
    await again.words.saveWords([...again.words.current(), word("all", 2, 3)]);
    expect(JSON.parse(stored).map((w: WordJson) => w.word)).toEqual(["Good", "morning", "all"]);
  });
});

describe("slice", () => {
  it("tells its listeners only of a real change", () => {
    const slice = createSlice({ a: 1, b: "x" });
    const heard = vi.fn();
    slice.subscribe(heard);
    slice.set({ a: 1 });
    slice.set((s) => ({ b: s.b }));
    expect(heard).not.toHaveBeenCalled();
    slice.set({ a: 2 });
    expect(heard).toHaveBeenCalledOnce();
    expect(slice.get()).toEqual({ a: 2, b: "x" });
  });
});

describe("heard marks the editor's listen trail gathered, not yet on the list", () => {
  // Ten words a second apart; the trail a second behind a playhead stepped at 60 frames a second.
  const hearing = Array.from({ length: 10 }, (_, i) => word(`w${i}`, i, i + 0.5, { tokenOrigin: "whisperx" }));
  function playing() {
    const { store, fake } = setup();
    store.words.followRecord({ id: "t1", rawJson: JSON.stringify(hearing) } as Transcript);
    const input = createInputActivity(new EventTarget(), () => Date.now());
    const trail = createListenTrail({ words: store.words.peek, setWords: store.words.setWords, nowIso: () => new Date().toISOString(), input });
    store.words.attachPendingMarks(trail.flush);
    let t = 0;
    trail.step(t, true, true);
    for (; t < 6; t += 1 / 60) {
      vi.advanceTimersByTime(1000 / 60);
      trail.step(t, true, true);
    }
    return { store, fake, trail };
  }
  const heardWords = (list: readonly WordJson[]) => list.filter((w) => w.confirmed).map((w) => w.word);
  const lastStored = (fake: ReturnType<typeof setup>["fake"]) => JSON.parse(String(fake.callsOf("update_transcript_data").at(-1)!.args!.rawJson)) as WordJson[];

  it("wait while playing, read through peek; current puts them on the list", () => {
    const { store, trail } = playing();
    expect(heardWords(store.words.peek())).toEqual([]);
    expect(trail.isPending(store.words.peek()[2]!)).toBe(true);
    expect(heardWords(store.words.current())).toEqual(["w0", "w1", "w2", "w3", "w4"]);
    expect(trail.isPending(store.words.peek()[2]!)).toBe(false);
  });

  it.each<[string, (s: ProofreaderStore, trail: ReturnType<typeof createListenTrail>) => WordJson[], string[], string[]]>([
    // An edit made from the page's list: saved with the marks; none lands again on words it un-marked.
    ["a proof removed from a range", (s) => removeProofInRange(s.words.current(), { start: 1.2, end: 3.4 })!, ["w0", "w4"], ["w0", "w4"]],
    // The editor's save of typed words: the marks go along, the typed word too.
    [
      "a word typed while playing",
      (s, trail) => trail.absorb(s.words.peek().map((w) => (w.word === "w7" ? { ...w, word: "typed", tokenOrigin: "user" as const } : w))),
      ["w0", "w1", "w2", "w3", "w4"],
      ["w0", "w1", "w2", "w3", "w4"],
    ],
  ])("%s", async (_name, edit, stored, afterwards) => {
    const { store, fake, trail } = playing();
    const next = edit(store, trail);
    await store.words.saveWords(next);
    const saved = lastStored(fake);
    expect(heardWords(saved)).toEqual(stored);
    expect(saved.map((w) => w.word)).toEqual(next.map((w) => w.word));
    // The playing stops; whatever the trail still applies keeps to what the edit left.
    trail.step(6, false, true);
    vi.advanceTimersByTime(HEARD_BATCH_MS);
    expect(heardWords(store.words.current())).toEqual(afterwards);
    expect(store.words.current().map((w) => w.word)).toEqual(next.map((w) => w.word));
  });
});
