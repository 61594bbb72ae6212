// One ordered write queue for the word list of each transcript. Each write brings the stored
// list to the newest one, so while one write is in flight only the newest waiting list matters:
// older waiting lists are skipped. The queue outlives the page (it is kept per transcript id), so
// leaving and reopening a transcript never lets an older list land after a newer one.
//
// Once a list has landed, the next one is sent as a change to it (the stretch of words that
// differs), not as the whole list: hours of hearing are megabytes of JSON. The store applies a
// change only to the very list it was made against (its fingerprint); a refused or failed change
// is followed by the whole-list write, so a word is never lost.
import type { WordJson } from "@qeb/pipeline";
import {
  WORDS_IN_ONE_GO,
  type WordWrite,
  changedStretch,
  fingerprintOf,
  listFingerprint,
  wordWriteInSlices,
  wordWriteOf,
} from "./wordWrites";

/** Resolves with the fingerprint of the stored list (null from a store that does not say). */
export type WriteWords = (id: string, write: WordWrite) => Promise<string | null | void>;

/** A change to the stored list whose fingerprint is `baseHash`: its words [start, start +
 *  deleteCount) replaced by the words of `wordsJson` (a JSON array). The store joins the changed
 *  list's words into its full text itself, so the change carries only the changed words. */
export interface WordChange {
  baseHash: string;
  start: number;
  deleteCount: number;
  wordsJson: string;
}

/** Resolves with the fingerprint of the changed stored list; rejects when the change is refused. */
export type WriteWordChange = (id: string, change: WordChange) => Promise<string | null | void>;

/** The store's refusal of a change made against a list it no longer holds. */
const STALE_LIST = "Stale word list: ";

interface Waiter {
  resolve: (ok: boolean) => void;
}

/** The length a fingerprint names (its first field). */
const fingerprintLength = (fingerprint: string): number => Number.parseInt(fingerprint, 10);

export class WordSaveQueue {
  private waiting: { words: readonly WordJson[]; waiters: Waiter[] } | null = null;
  private inFlight = false;
  /** The list being written. */
  private writing: readonly WordJson[] | null = null;
  private listeners = new Set<() => void>();
  /** The last list that landed (what the store now holds for this page) and the fingerprint of
   *  its stored JSON: the base of the next change, and how the record's echo is recognised. */
  private landed: { words: readonly WordJson[]; fingerprint: string } | null = null;
  /** Counts landed writes and followed lists: a list followed before a later one is no base. */
  private generation = 0;

  constructor(
    readonly id: string,
    private readonly writeWords: WriteWords,
    private readonly onError: (error: unknown) => void = (error) => console.error("Failed to save words", error),
    private readonly writeChange: WriteWordChange | null = null,
  ) {}

  /** Whether a record's `rawJson` is the echo of this queue's last landed write. */
  isOwnLastWrite(rawJson: string | null | undefined): boolean {
    const last = this.landed;
    return (
      last !== null &&
      typeof rawJson === "string" &&
      rawJson.length === fingerprintLength(last.fingerprint) &&
      fingerprintOf(rawJson) === last.fingerprint
    );
  }

  /** The store holds `words` (read from the record, not written by this queue): the base of the
   *  next change once the fingerprint of its JSON is known. A change against a list whose stored
   *  text is not that JSON is refused by the store and the whole list written instead. */
  follow(words: readonly WordJson[]): void {
    if (!this.writeChange) return;
    const generation = ++this.generation;
    void listFingerprint(words).then((fingerprint) => {
      if (generation === this.generation && !this.busy) this.landed = { words, fingerprint };
    });
  }

  /** The newest list this queue knows: the one waiting, else the one being written, else the
   *  last that landed (null before any). */
  newest(): readonly WordJson[] | null {
    return this.waiting?.words ?? this.writing ?? this.landed?.words ?? null;
  }

  /** True while a list is waiting or being written. */
  get busy(): boolean {
    return this.inFlight || this.waiting !== null;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Queues the list; resolves true once it (or a newer list that replaced it) is stored, false
   *  when that write failed. Never rejects. */
  save(words: readonly WordJson[]): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      if (this.waiting) {
        this.waiting.words = words;
        this.waiting.waiters.push({ resolve });
      } else {
        this.waiting = { words, waiters: [{ resolve }] };
      }
      this.notify();
      if (!this.inFlight) void this.pump();
    });
  }

  /** Resolves when nothing is waiting or in flight. */
  async idle(): Promise<void> {
    while (this.busy) {
      await new Promise<void>((resolve) => {
        const off = this.subscribe(() => {
          if (!this.busy) {
            off();
            resolve();
          }
        });
      });
    }
  }

  private async pump(): Promise<void> {
    while (this.waiting) {
      const batch = this.waiting;
      this.waiting = null;
      this.inFlight = true;
      this.writing = batch.words;
      let ok = false;
      try {
        const change = this.changeOf(batch.words);
        const fingerprint = (change && (await this.writeChanged(change))) ?? (await this.writeWhole(batch.words));
        this.landed = { words: batch.words, fingerprint };
        this.generation++;
        ok = true;
      } catch (error) {
        this.onError(error);
      }
      this.inFlight = false;
      this.writing = null;
      for (const w of batch.waiters) w.resolve(ok);
      this.notify();
    }
  }

  /** The list as a change to the last landed one; null when there is nothing to change from or
   *  the change is too large. */
  private changeOf(words: readonly WordJson[]): WordChange | null {
    const base = this.landed;
    if (!this.writeChange || !base) return null;
    const stretch = changedStretch(base.words, words);
    if (!stretch) return null;
    return { baseHash: base.fingerprint, start: stretch.start, deleteCount: stretch.deleteCount, wordsJson: JSON.stringify(stretch.words) };
  }

  /** The stored fingerprint after the change, or null when the store refused it. */
  private async writeChanged(change: WordChange): Promise<string | null> {
    try {
      const fingerprint = await this.writeChange!(this.id, change);
      return typeof fingerprint === "string" ? fingerprint : null;
    } catch (error) {
      // A list changed by someone else is expected now and then; anything else is worth a note.
      if (!String(error instanceof Error ? error.message : error).includes(STALE_LIST))
        console.warn("Word change not stored; writing the whole list", error);
      return null;
    }
  }

  /** The whole list; resolves with the stored fingerprint. */
  private async writeWhole(words: readonly WordJson[]): Promise<string> {
    // Serialised only when its turn comes (lists replaced while waiting cost nothing), and in
    // slices, so a long list never stalls typing.
    const write = words.length <= WORDS_IN_ONE_GO ? wordWriteOf(words) : await wordWriteInSlices(words);
    const stored = await this.writeWords(this.id, write);
    // The store names what it holds; the page hashes the megabytes only for a store that does not.
    return typeof stored === "string" ? stored : fingerprintOf(write.rawJson);
  }

  private notify(): void {
    for (const l of [...this.listeners]) l();
  }
}

const queues = new Map<string, WordSaveQueue>();

/** The one queue of a transcript; created with the first writer that asks for it. */
export function wordSaveQueueFor(id: string, writeWords: WriteWords, writeChange: WriteWordChange | null = null): WordSaveQueue {
  let queue = queues.get(id);
  if (!queue) {
    queue = new WordSaveQueue(id, writeWords, undefined, writeChange);
    queues.set(id, queue);
  }
  return queue;
}

/** Tests only: forget every queue. */
export function resetWordSaveQueues(): void {
  queues.clear();
}
