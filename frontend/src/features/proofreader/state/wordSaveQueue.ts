// One ordered write queue for the word list of each transcript. Each write stores the whole
// list, so while one write is in flight only the newest waiting list matters: older waiting
// lists are skipped. The queue outlives the page (it is kept per transcript id), so leaving and
// reopening a transcript never lets an older list land after a newer one.
import type { WordJson } from "@qeb/pipeline";

export interface WordWrite {
  fullText: string;
  rawJson: string;
  renderedText: string;
}

export type WriteWords = (id: string, write: WordWrite) => Promise<void>;

/** A write with the fingerprint of its JSON: what the queue remembers of the last write that
 *  landed, instead of keeping megabytes of JSON alive to recognise the record's echo of it. */
export interface PreparedWrite extends WordWrite {
  fingerprint: string;
}

/** A running fingerprint of a text fed in pieces: its length and two 32-bit hashes of its UTF-16
 *  units (FNV-1a and a multiply-rotate lane), so a text of the same length from anyone else
 *  matches by chance once in 2^64. No copy of the text is made. */
export class TextFingerprint {
  private length = 0;
  private a = 0x811c9dc5;
  private b = 0x9747b28c;

  add(text: string): this {
    let { a, b } = this;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      a = Math.imul(a ^ c, 0x01000193);
      b = Math.imul(b ^ c, 0x5bd1e995);
      b = (b << 13) | (b >>> 19);
    }
    this.a = a;
    this.b = b;
    this.length += text.length;
    return this;
  }

  get value(): string {
    return `${this.length}:${(this.a >>> 0).toString(16)}:${(this.b >>> 0).toString(16)}`;
  }
}

export const fingerprintOf = (text: string): string => new TextFingerprint().add(text).value;

/** The texts stored for a word list: the words joined by single spaces, and the list's JSON. */
export function wordWriteOf(words: readonly WordJson[]): PreparedWrite {
  let text = "";
  for (let i = 0; i < words.length; i++) text += (i === 0 ? "" : " ") + words[i]!.word;
  const rawJson = JSON.stringify(words);
  return { fullText: text, rawJson, renderedText: text, fingerprint: fingerprintOf(rawJson) };
}

/** Lists up to this many words are serialised in one go; longer ones in slices. */
export const WORDS_IN_ONE_GO = 2000;
/** Main-thread time one slice may take before the page gets a turn (keys, frames). */
const SLICE_MS = 8;

/** A turn for the page: a message-channel task runs after pending input and rendering, and is
 *  not held back like a timer in a busy or hidden window. */
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Words serialised in one JSON.stringify call inside a slice, between checks of the clock. */
const WORDS_PER_RUN = 256;

/** wordWriteOf for any size, without blocking the page: a long list (hours of hearing, megabytes
 *  of JSON) is serialised in runs of words, in slices of a few milliseconds. The texts are the
 *  same, byte for byte: an array's JSON is its elements' JSON joined by commas, so a run's JSON
 *  without its brackets is a piece of the whole. A run is serialised as one array, so no word
 *  leaves a string of its own behind; the pieces are joined once, brackets included, into a flat
 *  text (no second megabyte-sized copy when it is sent). */
export async function wordWriteInSlices(words: readonly WordJson[]): Promise<PreparedWrite> {
  if (words.length <= WORDS_IN_ONE_GO) return wordWriteOf(words);
  const jsonPieces: string[] = [];
  const textPieces: string[] = [];
  // Fed the JSON as it will be joined ("[", the pieces with commas between, "]"), piece by piece
  // (never a piece with its comma glued on: that would be one more copy of the whole text).
  const fingerprint = new TextFingerprint().add("[");
  let i = 0;
  while (i < words.length) {
    const sliceStart = performance.now();
    do {
      const run = words.slice(i, i + WORDS_PER_RUN);
      const piece = JSON.stringify(run).slice(1, -1);
      if (jsonPieces.length > 0) fingerprint.add(",");
      fingerprint.add(piece);
      jsonPieces.push(piece);
      textPieces.push(run.map((w) => "" + w.word).join(" "));
      i += run.length;
    } while (i < words.length && performance.now() - sliceStart < SLICE_MS);
    if (i < words.length) await yieldToPage();
  }
  jsonPieces[0] = `[${jsonPieces[0]}`;
  jsonPieces[jsonPieces.length - 1] += "]";
  const fullText = textPieces.join(" ");
  return { fullText, rawJson: jsonPieces.join(","), renderedText: fullText, fingerprint: fingerprint.add("]").value };
}

interface Waiter {
  resolve: (ok: boolean) => void;
}

export class WordSaveQueue {
  private waiting: { words: readonly WordJson[]; waiters: Waiter[] } | null = null;
  private inFlight = false;
  private listeners = new Set<() => void>();
  /** The fingerprint of the `rawJson` of the last write that landed (what the store now holds
   *  for this page). */
  private lastStored: { length: number; fingerprint: string } | null = null;

  constructor(
    readonly id: string,
    private readonly writeWords: WriteWords,
    private readonly onError: (error: unknown) => void = (error) => console.error("Failed to save words", error),
  ) {}

  /** Whether a record's `rawJson` is the echo of this queue's last landed write. */
  isOwnLastWrite(rawJson: string | null | undefined): boolean {
    const last = this.lastStored;
    return last !== null && typeof rawJson === "string" && rawJson.length === last.length && fingerprintOf(rawJson) === last.fingerprint;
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
      let ok = false;
      try {
        // Serialised only when its turn comes (lists replaced while waiting cost nothing), and in
        // slices, so a long list never stalls typing.
        const { fullText, rawJson, renderedText, fingerprint } =
          batch.words.length <= WORDS_IN_ONE_GO ? wordWriteOf(batch.words) : await wordWriteInSlices(batch.words);
        await this.writeWords(this.id, { fullText, rawJson, renderedText });
        this.lastStored = { length: rawJson.length, fingerprint };
        ok = true;
      } catch (error) {
        this.onError(error);
      }
      this.inFlight = false;
      for (const w of batch.waiters) w.resolve(ok);
      this.notify();
    }
  }

  private notify(): void {
    for (const l of [...this.listeners]) l();
  }
}

const queues = new Map<string, WordSaveQueue>();

/** The one queue of a transcript; created with the first writer that asks for it. */
export function wordSaveQueueFor(id: string, writeWords: WriteWords): WordSaveQueue {
  let queue = queues.get(id);
  if (!queue) {
    queue = new WordSaveQueue(id, writeWords);
    queues.set(id, queue);
  }
  return queue;
}

/** Tests only: forget every queue. */
export function resetWordSaveQueues(): void {
  queues.clear();
}
