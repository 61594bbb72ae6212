// Values derived from the word list that read only some fields of each word. The listen trail
// marks words heard several times a second while audio plays, and each mark is a new list: a
// derivation over tens of thousands of words that does not read the mark should not run again.
import { useRef } from "react";
import type { WordJson } from "@qeb/pipeline";

/** Whether two lists agree on the given fields, word by word (a shared word object agrees). */
export function sameWordFields(a: readonly WordJson[], b: readonly WordJson[], fields: readonly (keyof WordJson)[]): boolean {
  return sameWordsBy(a, b, (x, y) => fields.every((f) => Object.is(x[f], y[f])));
}

/** Whether two lists are as long and `same` holds for each pair of distinct word objects. */
function sameWordsBy(a: readonly WordJson[], b: readonly WordJson[], same: (x: WordJson, y: WordJson) => boolean): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    if (x !== y && !same(x, y)) return false;
  }
  return true;
}

const sameDeps = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((v, i) => Object.is(v, b[i]));

/** useMemo over the word list, keyed on the fields `compute` reads rather than on the list's
 *  identity; `deps` are the other inputs, compared as useMemo compares them. */
export function useWordFieldsMemo<T>(words: readonly WordJson[], fields: readonly (keyof WordJson)[], compute: (words: readonly WordJson[]) => T, deps: readonly unknown[] = []): T {
  const last = useRef<{ words: readonly WordJson[]; deps: readonly unknown[]; value: T } | null>(null);
  const m = last.current;
  if (m && sameDeps(m.deps, deps) && sameWordFields(m.words, words, fields)) {
    m.words = words;
    return m.value;
  }
  const value = compute(words);
  last.current = { words, deps, value };
  return value;
}

/** The fields a heard mark sets (the listen trail's, a confirmed range's, a removed proof's). */
export const HEARD_FIELDS: readonly (keyof WordJson)[] = ["confirmed", "confirmedAt", "confirmedAs"];
const isHeardField = (k: string) => (HEARD_FIELDS as readonly string[]).includes(k);

/** Whether two lists differ at most in the heard fields of words `heardMatters` leaves out (all
 *  words when it is absent). For readers that show whole words but not their heard state. */
export function sameButHeard(a: readonly WordJson[], b: readonly WordJson[], heardMatters?: (w: WordJson) => boolean): boolean {
  return sameWordsBy(a, b, (x, y) => !(heardMatters && (heardMatters(x) || heardMatters(y))) && sameFieldsBesides(x, y, isHeardField));
}

function sameFieldsBesides(x: WordJson, y: WordJson, skip: (k: string) => boolean): boolean {
  const xs = x as unknown as Record<string, unknown>;
  const ys = y as unknown as Record<string, unknown>;
  for (const k in xs) if (!skip(k) && !Object.is(xs[k], ys[k])) return false;
  for (const k in ys) if (!skip(k) && !(k in xs)) return false;
  return true;
}

const timeKey = (w: WordJson) => `${w.start}|${w.end}`;

/** `next` with the heard marks `current` holds put on its words of the same times that lack
 *  one. For a list made from one shown before (a reader that ignores heard marks, a step undone):
 *  saving it must not take back the marks the listen trail set meanwhile. The words that gain a
 *  mark are new objects; `next` itself when none does. */
export function keepHeardMarks(next: readonly WordJson[], current: readonly WordJson[]): WordJson[] {
  if (next === current) return next as WordJson[];
  const heard = new Map<string, WordJson>();
  for (const w of current) if (w.confirmed === true) heard.set(timeKey(w), w);
  if (heard.size === 0) return next as WordJson[];
  let out: WordJson[] | null = null;
  for (let i = 0; i < next.length; i++) {
    const w = next[i]!;
    if (w.confirmed === true) continue;
    const mark = heard.get(timeKey(w));
    if (!mark) continue;
    out ??= next.slice();
    const marked: WordJson = { ...w };
    for (const f of HEARD_FIELDS) if (mark[f] !== undefined) (marked as unknown as Record<string, unknown>)[f] = mark[f];
    out[i] = marked;
  }
  return out ?? (next as WordJson[]);
}
