import type { WordJson } from "@qeb/pipeline";
import { describe, expect, it, vi } from "vitest";
import { type WordChange, WordSaveQueue } from "./wordSaveQueue";
import { WORDS_IN_ONE_GO, type WordWrite, fingerprintOf, wordWriteInSlices, wordWriteOf } from "./wordWrites";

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

  describe("as changes", () => {
    /** A store that keeps the list's text and applies changes to it as the native store does:
     *  only to the list the change was made against. */
    function splicingStore() {
      const store = {
        stored: "[]",
        writes: [] as string[],
        refuseChanges: null as string | null,
        writeWords: async (_id: string, write: WordWrite) => {
          store.writes.push("whole");
          store.stored = write.rawJson;
          return fingerprintOf(store.stored);
        },
        writeChange: async (_id: string, c: WordChange) => {
          store.writes.push(`change ${c.start}+${c.deleteCount}:${(JSON.parse(c.wordsJson) as unknown[]).length}`);
          if (store.refuseChanges) throw new Error(store.refuseChanges);
          if (c.baseHash !== fingerprintOf(store.stored)) throw new Error("Stale word list: the stored list changed");
          const words = JSON.parse(store.stored) as unknown[];
          words.splice(c.start, c.deleteCount, ...(JSON.parse(c.wordsJson) as unknown[]));
          store.stored = JSON.stringify(words);
          // The store joins the texts itself: the whole list's texts do not travel with a change.
          expect(c).not.toHaveProperty("fullText");
          return fingerprintOf(store.stored);
        },
      };
      return store;
    }
    const base = list("a", "b", "c", "d", "e", "f", "g", "h");
    const cases: Array<[string, (w: WordJson[]) => WordJson[], string]> = [
      ["a retyped word", (w) => w.map((x, i) => (i === 3 ? { ...x, word: "D" } : x)), "change 3+1:1"],
      ["a word inserted", (w) => [...w.slice(0, 2), { word: "new", start: 1.5, end: 1.7 }, ...w.slice(2)], "change 2+0:1"],
      ["a word deleted", (w) => [...w.slice(0, 5), ...w.slice(6)], "change 5+1:0"],
      ["a word added at the end", (w) => [...w, { word: "i", start: 9, end: 9.5 }], "change 8+0:1"],
      ["the first word replaced", (w) => [{ ...w[0]!, word: "A" }, ...w.slice(1)], "change 0+1:1"],
      // A timing repair copies every word: copies that write the same JSON are not a change.
      ["every word copied, one retimed", (w) => w.map((x, i) => ({ ...x, ...(i === 6 ? { end: 6.75 } : {}) })), "change 6+1:1"],
      // The same fields in another key order write other JSON: a change.
      ["a word's keys reordered", (w) => w.map((x, i) => (i === 4 ? { end: x.end, start: x.start, word: x.word } : x)), "change 4+1:1"],
      ["nothing changed", (w) => [...w], "change 8+0:0"],
      ["more than half retyped", (w) => w.map((x, i) => (i < 5 ? { ...x, word: x.word.toUpperCase() } : x)), "whole"],
    ];
    it.each(cases)("stores %s as the whole list's JSON, byte for byte", async (_name, edit, sent) => {
      const store = splicingStore();
      const queue = new WordSaveQueue("t1", store.writeWords, undefined, store.writeChange);
      expect(await queue.save(base)).toBe(true);
      const next = edit(base);
      expect(await queue.save(next)).toBe(true);
      expect(store.writes).toEqual(["whole", sent]);
      expect(store.stored).toBe(JSON.stringify(next));
      expect(queue.isOwnLastWrite(JSON.stringify(next))).toBe(true);
    });

    it("writes the whole list when a change is refused or fails, and builds on what landed", async () => {
      const store = splicingStore();
      const onError = vi.fn();
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      try {
        const queue = new WordSaveQueue("t1", store.writeWords, onError, store.writeChange);
        await queue.save(base);
        // Someone else wrote the list meanwhile: the change is refused, the whole list lands.
        store.stored = JSON.stringify(list("other"));
        const retyped = base.map((x, i) => (i === 1 ? { ...x, word: "B" } : x));
        expect(await queue.save(retyped)).toBe(true);
        expect(store.stored).toBe(JSON.stringify(retyped));
        expect(warn).not.toHaveBeenCalled();
        // A change that fails for another reason is noted, and the whole list lands as well.
        store.refuseChanges = "disk I/O error";
        const shorter = retyped.slice(0, 7);
        expect(await queue.save(shorter)).toBe(true);
        expect(store.stored).toBe(JSON.stringify(shorter));
        expect(warn).toHaveBeenCalledOnce();
        // The next change is made against the list that landed last.
        store.refuseChanges = null;
        const longer = [...shorter, { word: "z", start: 20, end: 21 }];
        expect(await queue.save(longer)).toBe(true);
        expect(store.stored).toBe(JSON.stringify(longer));
        expect(store.writes).toEqual(["whole", "change 1+1:1", "whole", "change 7+1:0", "whole", "change 7+0:1"]);
        expect(onError).not.toHaveBeenCalled();
      } finally {
        warn.mockRestore();
      }
    });

    it("changes a list read from the record only when the stored text is that list's JSON", async () => {
      const retyped = base.map((x, i) => (i === 2 ? { ...x, word: "C" } : x));
      for (const [stored, sent] of [
        [JSON.stringify(base), ["change 2+1:1"]],
        // Written by another writer, spaced: the same words, other bytes.
        [JSON.stringify(base, null, 1), ["change 2+1:1", "whole"]],
      ] as const) {
        const store = splicingStore();
        store.stored = stored;
        const queue = new WordSaveQueue("t1", store.writeWords, undefined, store.writeChange);
        queue.follow(base);
        await vi.waitFor(() => expect(queue.isOwnLastWrite(JSON.stringify(base))).toBe(true));
        expect(await queue.save(retyped)).toBe(true);
        expect(store.writes).toEqual(sent);
        expect(store.stored).toBe(JSON.stringify(retyped));
      }
    });

    it("never takes a list followed before a write that landed as the base", async () => {
      const store = splicingStore();
      const queue = new WordSaveQueue("t1", store.writeWords, undefined, store.writeChange);
      const old = Array.from({ length: WORDS_IN_ONE_GO * 2 }, (_, i) => ({ word: `w${i}`, start: i, end: i + 0.5 }));
      const now = vi.spyOn(performance, "now");
      let t = 0;
      now.mockImplementation(() => (t += 5)); // the old list's fingerprint takes slices
      try {
        queue.follow(old);
        await queue.save(base);
        await new Promise((resolve) => setTimeout(resolve, 20));
      } finally {
        now.mockRestore();
      }
      expect(queue.isOwnLastWrite(JSON.stringify(base))).toBe(true);
      expect(await queue.save([...base, { word: "i", start: 9, end: 9.5 }])).toBe(true);
      expect(store.writes).toEqual(["whole", "change 8+0:1"]);
    });
  });
});
