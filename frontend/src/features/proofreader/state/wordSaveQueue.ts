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

/** The texts stored for a word list: the words joined by single spaces, and the list's JSON. */
export function wordWriteOf(words: readonly WordJson[]): WordWrite {
  let text = "";
  for (let i = 0; i < words.length; i++) text += (i === 0 ? "" : " ") + words[i]!.word;
  return { fullText: text, rawJson: JSON.stringify(words), renderedText: text };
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

/** wordWriteOf for any size, without blocking the page: a long list (hours of hearing, megabytes
 *  of JSON) is serialised word by word in slices of a few milliseconds. The texts are the same,
 *  byte for byte: an array's JSON is its elements' JSON joined by commas. Each slice is joined
 *  into one piece before the page gets its turn, so the words' small strings die young instead of
 *  outliving a collection; the pieces are joined once, brackets included, into a flat text (no
 *  second megabyte-sized copy when it is sent). */
export async function wordWriteInSlices(words: readonly WordJson[]): Promise<WordWrite> {
  if (words.length <= WORDS_IN_ONE_GO) return wordWriteOf(words);
  const jsonPieces: string[] = [];
  const textPieces: string[] = [];
  let i = 0;
  while (i < words.length) {
    const sliceStart = performance.now();
    const json: string[] = [];
    const text: string[] = [];
    do {
      const w = words[i]!;
      json.push(JSON.stringify(w));
      text.push("" + w.word);
      i++;
    } while (i < words.length && (i % 256 !== 0 || performance.now() - sliceStart < SLICE_MS));
    jsonPieces.push(json.join(","));
    textPieces.push(text.join(" "));
    if (i < words.length) await yieldToPage();
  }
  jsonPieces[0] = `[${jsonPieces[0]}`;
  jsonPieces[jsonPieces.length - 1] += "]";
  const fullText = textPieces.join(" ");
  return { fullText, rawJson: jsonPieces.join(","), renderedText: fullText };
}

interface Waiter {
  resolve: (ok: boolean) => void;
}

export class WordSaveQueue {
  private waiting: { words: readonly WordJson[]; waiters: Waiter[] } | null = null;
  private inFlight = false;
  private listeners = new Set<() => void>();
  /** The `rawJson` of the last write that landed (what the store now holds for this page). */
  lastStoredRawJson: string | null = null;

  constructor(
    readonly id: string,
    private readonly writeWords: WriteWords,
    private readonly onError: (error: unknown) => void = (error) => console.error("Failed to save words", error),
  ) {}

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
      let write: WordWrite | null = null;
      try {
        // Serialised only when its turn comes (lists replaced while waiting cost nothing), and in
        // slices, so a long list never stalls typing.
        write = batch.words.length <= WORDS_IN_ONE_GO ? wordWriteOf(batch.words) : await wordWriteInSlices(batch.words);
        await this.writeWords(this.id, write);
        this.lastStoredRawJson = write.rawJson;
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
