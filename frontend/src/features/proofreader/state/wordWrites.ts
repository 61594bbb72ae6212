// The texts a word list is stored as, made without blocking the page, and how two lists differ:
// what the word save queue (wordSaveQueue.ts) sends.
import type { WordJson } from "@qeb/pipeline";

export interface WordWrite {
  fullText: string;
  rawJson: string;
  renderedText: string;
}

/** A running fingerprint of a text fed in pieces: its length and two 32-bit hashes of its UTF-16
 *  units (FNV-1a and a multiply-rotate lane), so a text of the same length from anyone else
 *  matches by chance once in 2^64. No copy of the text is made. The store computes the same
 *  value over what it holds (core/text_fingerprint.hpp), so each side can name a list to the
 *  other without sending it. */
export class TextFingerprint {
  private length = 0;
  private a = 0x811c9dc5;
  private b = 0x9747b28c;

  /** Feeds the text's units [from, to). */
  add(text: string, from = 0, to = text.length): this {
    let { a, b } = this;
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      a = Math.imul(a ^ c, 0x01000193);
      b = Math.imul(b ^ c, 0x5bd1e995);
      b = (b << 13) | (b >>> 19);
    }
    this.a = a;
    this.b = b;
    this.length += to - from;
    return this;
  }

  get value(): string {
    return `${this.length}:${(this.a >>> 0).toString(16)}:${(this.b >>> 0).toString(16)}`;
  }
}

export const fingerprintOf = (text: string): string => new TextFingerprint().add(text).value;

/** The words joined by single spaces: the stored full text. */
export function textOf(words: readonly WordJson[]): string {
  let text = "";
  for (let i = 0; i < words.length; i++) text += (i === 0 ? "" : " ") + words[i]!.word;
  return text;
}

/** The texts stored for a word list: the words joined by single spaces, and the list's JSON. */
export function wordWriteOf(words: readonly WordJson[]): WordWrite {
  const text = textOf(words);
  return { fullText: text, rawJson: JSON.stringify(words), renderedText: text };
}

/** Whether two words write the same JSON: the same object, or the same keys in the same order
 *  with the same values (a word copied by a timing repair without a change). */
function sameWord(a: WordJson, b: WordJson): boolean {
  if (a === b) return true;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  const ra = a as unknown as Record<string, unknown>;
  const rb = b as unknown as Record<string, unknown>;
  for (let i = 0; i < ka.length; i++) if (ka[i] !== kb[i] || ra[ka[i]!] !== rb[kb[i]!]) return false;
  return true;
}

/** The stretch where `next` differs from `prev`, after their common first and last words; null
 *  when it is more than half of the longer list (the whole list is written then). */
export function changedStretch(
  prev: readonly WordJson[],
  next: readonly WordJson[],
): { start: number; deleteCount: number; words: readonly WordJson[] } | null {
  const n = prev.length;
  const m = next.length;
  let head = 0;
  while (head < n && head < m && sameWord(prev[head]!, next[head]!)) head++;
  let tail = 0;
  while (tail < n - head && tail < m - head && sameWord(prev[n - 1 - tail]!, next[m - 1 - tail]!)) tail++;
  const deleteCount = n - head - tail;
  const inserted = m - head - tail;
  if (Math.max(deleteCount, inserted) * 2 > Math.max(n, m)) return null;
  return { start: head, deleteCount, words: next.slice(head, m - tail) };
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

/** Runs of words and their JSON pieces (the run's JSON without its brackets: an array's JSON is
 *  its elements' JSON joined by commas, so a piece is a piece of the whole), handed to `take` in
 *  slices of a few milliseconds, the page getting a turn in between. A run is serialised as one
 *  array, so no word leaves a string of its own behind. */
async function inSlices(words: readonly WordJson[], take: (run: readonly WordJson[], piece: string) => void): Promise<void> {
  let i = 0;
  while (i < words.length) {
    const sliceStart = performance.now();
    do {
      const run = words.slice(i, i + WORDS_PER_RUN);
      take(run, JSON.stringify(run).slice(1, -1));
      i += run.length;
    } while (i < words.length && performance.now() - sliceStart < SLICE_MS);
    if (i < words.length) await yieldToPage();
  }
}

/** wordWriteOf for any size, without blocking the page: a long list (hours of hearing, megabytes
 *  of JSON) is serialised in slices, to the same texts, byte for byte. The pieces are joined once,
 *  brackets included, into a flat text (no second megabyte-sized copy when it is sent). */
export async function wordWriteInSlices(words: readonly WordJson[]): Promise<WordWrite> {
  if (words.length <= WORDS_IN_ONE_GO) return wordWriteOf(words);
  const jsonPieces: string[] = [];
  const textPieces: string[] = [];
  await inSlices(words, (run, piece) => {
    jsonPieces.push(piece);
    textPieces.push(run.map((w) => "" + w.word).join(" "));
  });
  jsonPieces[0] = `[${jsonPieces[0]}`;
  jsonPieces[jsonPieces.length - 1] += "]";
  const fullText = textPieces.join(" ");
  return { fullText, rawJson: jsonPieces.join(","), renderedText: fullText };
}

/** Text units hashed between two checks of the clock. */
const UNITS_PER_RUN = 1 << 16;

/** fingerprintOf a long text without blocking the page: hashed in slices, the page getting a
 *  turn in between. */
export async function fingerprintInSlices(text: string): Promise<string> {
  const fingerprint = new TextFingerprint();
  let i = 0;
  while (i < text.length) {
    const sliceStart = performance.now();
    do {
      const end = Math.min(text.length, i + UNITS_PER_RUN);
      fingerprint.add(text, i, end);
      i = end;
    } while (i < text.length && performance.now() - sliceStart < SLICE_MS);
    if (i < text.length) await yieldToPage();
  }
  return fingerprint.value;
}

/** The fingerprint of the list's JSON, in slices, keeping no piece: what the store holds when it
 *  holds this list as the page writes it. */
export async function listFingerprint(words: readonly WordJson[]): Promise<string> {
  const fingerprint = new TextFingerprint().add("[");
  let first = true;
  await inSlices(words, (_run, piece) => {
    if (!first) fingerprint.add(",");
    first = false;
    fingerprint.add(piece);
  });
  return fingerprint.add("]").value;
}
