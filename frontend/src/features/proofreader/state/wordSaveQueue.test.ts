import type { WordJson } from "@qeb/pipeline";
import { describe, expect, it, vi } from "vitest";
import { WORDS_IN_ONE_GO, type WordWrite, WordSaveQueue, fingerprintOf, wordWriteInSlices, wordWriteOf } from "./wordSaveQueue";

const list = (...words: string[]): WordJson[] => words.map((word, i) => ({ word, start: i, end: i + 0.5 }));

/** A store whose writes finish only when the test says so, in any order. */
function deferredStore() {
  const stored: string[] = [];
  const pending: Array<{ write: WordWrite; finish: (ok?: boolean) => void }> = [];
  const writeWords = (_id: string, write: WordWrite) =>
    new Promise<void>((resolve, reject) => {
      pending.push({
        write,
        finish: (ok = true) => {
          if (ok) {
            stored.push(write.rawJson);
            resolve();
          } else reject(new Error("disk full"));
        },
      });
    });
  return { stored, pending, writeWords };
}

describe("word save queue", () => {
  it("stores the newest list last whatever order the writes would finish in", async () => {
    const store = deferredStore();
    const queue = new WordSaveQueue("t1", store.writeWords);
    const first = queue.save(list("one"));
    const second = queue.save(list("one", "two"));
    const third = queue.save(list("one", "two", "three"));
    // One write in flight; the second list was replaced by the third while it waited.
    expect(store.pending).toHaveLength(1);
    expect(queue.busy).toBe(true);
    store.pending[0]!.finish();
    await first;
    await vi.waitFor(() => expect(store.pending).toHaveLength(2));
    store.pending[1]!.finish();
    expect(await second).toBe(true);
    expect(await third).toBe(true);
    expect(store.stored.map((s) => JSON.parse(s).length)).toEqual([1, 3]);
    // The record's echo of the last write is recognised, by content, not by the same string.
    expect(queue.isOwnLastWrite(` ${store.stored[1]!}`.slice(1))).toBe(true);
    expect(queue.isOwnLastWrite(store.stored[0])).toBe(false);
    expect(queue.busy).toBe(false);
  });

  it("reports a failed write to its callers and goes on with the next list", async () => {
    const store = deferredStore();
    const onError = vi.fn();
    const queue = new WordSaveQueue("t1", store.writeWords, onError);
    const first = queue.save(list("a"));
    const second = queue.save(list("a", "b"));
    store.pending[0]!.finish(false);
    expect(await first).toBe(false);
    expect(onError).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(store.pending).toHaveLength(2));
    store.pending[1]!.finish();
    expect(await second).toBe(true);
    expect(store.stored).toHaveLength(1);
  });

  it("writes the words joined as the text and the list as JSON", async () => {
    const writes: WordWrite[] = [];
    const queue = new WordSaveQueue("t1", async (_id, write) => void writes.push(write));
    await queue.save(list("Hello", "there"));
    expect(writes).toEqual([
      { fullText: "Hello there", renderedText: "Hello there", rawJson: JSON.stringify(list("Hello", "there")) },
    ]);
    await queue.idle();
  });

  it("tells another write of the same length from its own last write", async () => {
    const queue = new WordSaveQueue("t1", async () => {});
    expect(queue.isOwnLastWrite("[]")).toBe(false);
    await queue.save(list("ab", "cd"));
    const own = JSON.stringify(list("ab", "cd"));
    expect(queue.isOwnLastWrite(own)).toBe(true);
    for (const other of [JSON.stringify(list("ba", "cd")), JSON.stringify(list("ab", "dc")), JSON.stringify(list("ab", "cé")), null, ""])
      expect(queue.isOwnLastWrite(other)).toBe(false);
    expect(fingerprintOf("ab")).not.toBe(fingerprintOf("ba"));
  });

  describe("a long list", () => {
    // Hours of hearing: quotes, line separators, accents and optional keys in the words.
    const long = (n: number, tag = ""): WordJson[] =>
      Array.from({ length: n }, (_, i) => ({
        word: i % 5 ? `w${i}${tag}` : 'quote"\u2028é\\',
        start: i,
        end: i + 0.5,
        ...(i % 3 ? { speaker: "SPEAKER_01" } : {}),
        ...(i % 7 ? {} : { isCorrected: true, confidence: 0.25 }),
      }));
    const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

    it("serialises in slices to the same texts, byte for byte, as in one go", async () => {
      const words = long(WORDS_IN_ONE_GO * 3 + 17);
      const now = vi.spyOn(performance, "now");
      let t = 0;
      now.mockImplementation(() => (t += 5)); // every slice runs out of time
      try {
        expect(await wordWriteInSlices(words)).toEqual(wordWriteOf(words));
      } finally {
        now.mockRestore();
      }
    });

    it("lets the page run while it serialises, and still stores the newest list last", async () => {
      const store = deferredStore();
      const queue = new WordSaveQueue("t1", store.writeWords);
      const now = vi.spyOn(performance, "now");
      let t = 0;
      now.mockImplementation(() => (t += 5));
      try {
        const first = queue.save(long(WORDS_IN_ONE_GO * 4, "a"));
        await nextTask();
        // Still serialising, a task later: the page had its turn in between.
        expect(store.pending).toHaveLength(0);
        const second = queue.save(long(WORDS_IN_ONE_GO * 4, "b"));
        await vi.waitFor(() => expect(store.pending).toHaveLength(1));
        store.pending[0]!.finish();
        expect(await first).toBe(true);
        await vi.waitFor(() => expect(store.pending).toHaveLength(2));
        store.pending[1]!.finish();
        expect(await second).toBe(true);
        expect(store.stored).toEqual([JSON.stringify(long(WORDS_IN_ONE_GO * 4, "a")), JSON.stringify(long(WORDS_IN_ONE_GO * 4, "b"))]);
        expect(queue.busy).toBe(false);
      } finally {
        now.mockRestore();
      }
    });
  });
});
