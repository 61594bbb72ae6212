// The store of one opened transcript: created when the page mounts, closed when it unmounts
// (writes still waiting go out, late answers are dropped), and its loading.
import { useEffect, useState } from "react";
import { createProofreaderStore, type ProofreaderDeps, type ProofreaderStore } from "./proofreaderStore";
import { useAudioLoading } from "./useAudioLoading";
import { usePeaksLoading } from "./usePeaksLoading";
import { useRecordLoading } from "./useRecordLoading";

/** One store per mount; the page is keyed by `id`, so a new id is a new mount. */
export function useProofreaderSession(id: string, deps: ProofreaderDeps): ProofreaderStore {
  const [store] = useState(() => createProofreaderStore(id, deps));
  useEffect(() => {
    store.open();
    return () => store.close();
  }, [store]);
  return store;
}

/** Everything the store loads. Run it in a part of its own: what it watches changes now and
 *  then (the record while processing, the chunk rows), and the page need not re-render for it. */
export function useProofreaderLoading(store: ProofreaderStore): void {
  useRecordLoading(store);
  useAudioLoading(store);
  usePeaksLoading(store);
}
