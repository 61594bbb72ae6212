// One concern of the proofreader's per-transcript state (the words, the review fields, the
// channels, the audio): a value replaced on every change and read in views through selectors, so
// a heard mark re-renders only what reads words and a fader move only what reads the channels.
import { useRef, useSyncExternalStore } from "react";
import { createValueStore } from "@/shared/store/pageStores";

export interface Slice<S> {
  get(): S;
  /** Merges the patch; listeners hear of it only when a field really changed. */
  set(patch: Partial<S> | ((current: S) => Partial<S>)): void;
  subscribe(listener: () => void): () => void;
}

export function createSlice<S extends object>(initial: S): Slice<S> {
  const store = createValueStore<S>(initial);
  return {
    get: store.getSnapshot,
    subscribe: store.subscribe,
    set(patch) {
      const current = store.getSnapshot();
      const p = typeof patch === "function" ? patch(current) : patch;
      const changed = (Object.keys(p) as (keyof S)[]).some((k) => !Object.is(current[k], p[k]));
      if (changed) store.put({ ...current, ...p });
    },
  };
}

/** One value selected from a slice. The view re-renders only when `equal` says the value changed;
 *  until then it keeps the value it had (so a list equal by content keeps its identity). */
export function useSlice<S, T>(slice: Slice<S>, select: (state: S) => T, equal: (a: T, b: T) => boolean = Object.is): T {
  const last = useRef<{ state: S; select: (state: S) => T; value: T } | null>(null);
  const get = () => {
    const state = slice.get();
    const m = last.current;
    if (m && m.state === state && m.select === select) return m.value;
    const value = select(state);
    if (m && equal(m.value, value)) {
      last.current = { state, select, value: m.value };
      return m.value;
    }
    last.current = { state, select, value };
    return value;
  };
  return useSyncExternalStore(slice.subscribe, get, get);
}

/** Arrays equal item by item (Object.is). */
export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a === b || (a.length === b.length && a.every((v, i) => Object.is(v, b[i])));
}
