// The word list of one transcript and its ordered saves. Every write goes through the
// transcript's one save queue (wordSaveQueue.ts), which outlives the page, so a list typed just
// before leaving still lands, and never behind an older one.
import type { WordJson } from "@qeb/pipeline";
import type { Transcript } from "@/api/records";
import { readStoredWords } from "@/domain/words/storedWords";
import { restoreTokenOrigins } from "../state/editorHelpers";
import { repairWordTimings } from "../state/reviewData";
import type { WordSaveQueue } from "../state/wordSaveQueue";
import { fingerprintInSlices, fingerprintOf } from "../state/wordWrites";
import { createSlice, type Slice } from "./slice";

export type SaveStatus = "idle" | "saving" | "saved" | "error";

export interface WordsState {
  words: WordJson[];
  saveStatus: SaveStatus;
  lastSavedAt: Date | null;
}

export interface WordsStore {
  readonly slice: Slice<WordsState>;
  readonly queue: WordSaveQueue;
  /** The list as it is now (what a handler acts on, whatever has rendered), with the heard
   *  marks the listen trail gathered put on it first: an edit made from it, then saved, neither
   *  leaves them out nor has them land later on words it changed (a proof removed). */
  current(): WordJson[];
  /** The list as the store holds it, the gathered heard marks left where they are: for what
   *  reads it many times a second or while the store tells of a change. */
  peek(): WordJson[];
  /** The editor's listen trail hands over how to put its gathered marks on the list; returns
   *  the detach. */
  attachPendingMarks(flush: () => void): () => void;
  /** The list as last read from or stored to the record (token origins are matched against it). */
  baseline(): WordJson[];
  /** The editor's local change (a heard mark, an edit before its save): no write. */
  setWords(next: WordJson[]): void;
  /** Follows a replaced record's word list, unless this page's own writes are on the way. */
  followRecord(record: Transcript): void;
  /** The editor's save: origins restored, timings repaired, playback held, then queued. */
  saveWords(next: WordJson[]): Promise<void>;
  /** A write of the list as it is: no repair, no pause, no save status. */
  writeWordsDirect(next: WordJson[], failureLog: string): Promise<void>;
}

export interface WordsStoreHooks {
  /** Called before a save is queued (playback pauses and remembers where). */
  beforeSave(): void;
  /** False once the page closed: a late answer no longer touches the status. */
  isOpen(): boolean;
}

/** The string fields that repeat across a hearing's words: a few speakers and origins, a few
 *  thousand distinct words, one time stamp per stretch heard. */
const SHARED_STRING_FIELDS = ["word", "speaker", "tokenOrigin", "confirmedAt", "confirmedAs"] as const;

/** Points each word of a freshly read list at one copy of each repeated string. The parsed list
 *  holds a string of its own for every field of every word, tens of thousands of them, kept for
 *  as long as the page is open; the script engine sizes its heap from what it keeps. */
function shareRepeatedStrings(words: WordJson[]): void {
  const seen = new Map<string, string>();
  for (const w of words) {
    const fields = w as unknown as Record<string, unknown>;
    for (const f of SHARED_STRING_FIELDS) {
      const v = fields[f];
      if (typeof v !== "string") continue;
      const shared = seen.get(v);
      if (shared === undefined) seen.set(v, v);
      else fields[f] = shared;
    }
  }
}

export function createWordsStore(queue: WordSaveQueue, hooks: WordsStoreHooks): WordsStore {
  const slice = createSlice<WordsState>({ words: [], saveStatus: "idle", lastSavedAt: null });
  let baseline: WordJson[] = [];
  // The record's word JSON last read: kept as its fingerprint once that is known (hashed in
  // slices), not as the text, megabytes the parsed list already holds. A later record's text is
  // hashed only when it is as long.
  let applied: { raw: string | null | undefined } | { length: number; fingerprint: string } | null = null;
  const sameAsApplied = (raw: string | null | undefined): boolean => {
    if (applied === null) return false;
    if ("raw" in applied) return applied.raw === raw;
    return typeof raw === "string" && applied.length === raw.length && applied.fingerprint === fingerprintOf(raw);
  };
  const remember = (raw: string | null | undefined) => {
    const entry = { raw };
    applied = entry;
    if (typeof raw !== "string") return;
    void fingerprintInSlices(raw).then((fingerprint) => {
      if (applied === entry) applied = { length: raw.length, fingerprint };
    });
  };
  // The stored list could not be read: an empty list must not overwrite it.
  let storedUnreadable = false;

  // Whether a list was handed to the page yet.
  let shown = false;
  const setWords = (next: WordJson[]) => {
    shown = true;
    slice.set({ words: next });
  };

  let flushMarks: (() => void) | null = null;

  return {
    slice,
    queue,
    current() {
      flushMarks?.();
      return slice.get().words;
    },
    peek: () => slice.get().words,
    attachPendingMarks(flush) {
      flushMarks = flush;
      return () => {
        if (flushMarks === flush) flushMarks = null;
      };
    },
    baseline: () => baseline,
    setWords,
    followRecord(record) {
      const raw = record.rawJson;
      if (sameAsApplied(raw)) return;
      remember(raw);
      const read = readStoredWords(raw);
      storedUnreadable = typeof raw === "string" && raw.trim() !== "" && raw.trim() !== "[]" && read.length === 0;
      if (queue.busy || queue.isOwnLastWrite(raw)) {
        // The page opened again on a transcript this queue wrote: the record holds its list, or
        // is about to; a store that shows nothing yet takes the queue's newest list.
        const own = shown ? null : queue.newest();
        if (own) {
          baseline = own as WordJson[];
          setWords(baseline);
        }
        return;
      }
      shareRepeatedStrings(read);
      queue.follow(read);
      baseline = repairWordTimings(read);
      setWords(baseline);
    },
    async saveWords(next) {
      slice.set({ saveStatus: "saving" });
      hooks.beforeSave();
      // Origins are matched before the repair: words the editor did not touch still carry the
      // stored times, so they keep their origin.
      const merged = repairWordTimings(restoreTokenOrigins(baseline, next));
      setWords(merged);
      if (merged.length === 0 && storedUnreadable) {
        console.error("Failed to save words", "the stored word list is unreadable; not replaced by an empty list");
        slice.set({ saveStatus: "error" });
        return;
      }
      const ok = await queue.save(merged);
      if (!hooks.isOpen()) return;
      if (ok) baseline = merged;
      slice.set({ saveStatus: queue.busy ? "saving" : ok ? "saved" : "error", ...(ok ? { lastSavedAt: new Date() } : {}) });
    },
    async writeWordsDirect(next, failureLog) {
      setWords(next);
      if (!(await queue.save(next))) console.error(failureLog);
    },
  };
}

/** The save status line of the control bar. */
export function saveStatusLine(status: SaveStatus, lastSavedAt: Date | null): string {
  if (status === "saving") return "Saving…";
  if (status === "error") return "Save failed";
  if (status === "saved" && lastSavedAt)
    return `Saved ${lastSavedAt.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit", second: "2-digit" })}`;
  return "";
}
