// The one playback state of a page: the playhead, the play flag, the selection, the zoom window,
// scroll requests, the last seek and the jump origin. Views never touch the media element; they
// read this state and change it through tagged operations, and the element's owner mirrors the
// element into it.
//
// The state is an external store, not React state: the playhead moves on every animation frame,
// and a view that reads only `isPlaying` (or nothing) must not re-render 60 times a second. Use
// `useAudioSyncSelector` for the fields a view reads, `useAudioSyncActions` for the operations.

import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore, type ReactNode } from "react";
import { createAudioSyncStore, type AudioSyncActions, type AudioSyncStore, type AudioSyncValue } from "./audioSyncStore";

export * from "./audioSyncStore";

const AudioSyncContext = createContext<AudioSyncStore | null>(null);

/** Holds one playback state for what it wraps; a remount (a new key) starts afresh. */
export function AudioSyncProvider({ children, store }: { children?: ReactNode; store?: AudioSyncStore }) {
  const own = useRef<AudioSyncStore | null>(null);
  own.current ??= store ?? createAudioSyncStore();
  return (
    <AudioSyncContext.Provider value={own.current}>
      <ShownPlayhead store={own.current} />
      {children}
    </AudioSyncContext.Provider>
  );
}

/** Re-renders alone after every seek and records the playhead then rendered. The element owner's
 *  reports, one a frame while playing, are recorded by the store as they come: the playhead's
 *  views paint them outside rendering, so they render nothing here either. */
function ShownPlayhead({ store }: { store: AudioSyncStore }) {
  const get = () => store.getSnapshot().lastSeekMeta;
  const seek = useSyncExternalStore(store.subscribe, get, get);
  useLayoutEffect(() => store.markShown(store.getSnapshot().currentTime), [store, seek]);
  return null;
}

/** The store itself, for views that paint from it without re-rendering (the playhead layer). */
export function useAudioSyncStore(): AudioSyncStore {
  const store = useContext(AudioSyncContext);
  if (!store) throw new Error("useAudioSync must be used within an AudioSyncProvider");
  return store;
}

/** The whole value: re-renders on every change, the playhead included. */
export function useAudioSync(): AudioSyncValue {
  const store = useAudioSyncStore();
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
}

/** One derived value; the view re-renders only when it changes (compared with Object.is). */
export function useAudioSyncSelector<T>(select: (value: AudioSyncValue) => T): T {
  const store = useAudioSyncStore();
  const get = () => select(store.getSnapshot());
  return useSyncExternalStore(store.subscribe, get, get);
}

/** The operations, without the fields: a view that only acts never re-renders for the playhead.
 *  Their identity changes only as described on the store. */
export function useAudioSyncActions(): AudioSyncActions {
  const store = useAudioSyncStore();
  const get = () => store.actions;
  return useSyncExternalStore(store.subscribe, get, get);
}

/** Calls `onTime` with the playhead on every change, outside React rendering. */
export function usePlayheadListener(onTime: (time: number) => void): void {
  const store = useAudioSyncStore();
  const handler = useRef(onTime);
  handler.current = onTime;
  useEffect(() => {
    let last = store.getSnapshot().currentTime;
    handler.current(last);
    return store.subscribe(() => {
      const t = store.getSnapshot().currentTime;
      if (t !== last) {
        last = t;
        handler.current(t);
      }
    });
  }, [store]);
}

/** A playhead time read and watched outside rendering. */
export interface PlayheadSource {
  get(): number;
  subscribe(onChange: () => void): () => void;
}

/** The page's playhead as a source, less `offset` (never below 0): what follows it does so
 *  without rendering. */
export function usePlayheadSource(offset = 0): PlayheadSource {
  const store = useAudioSyncStore();
  return useMemo(() => ({ get: () => Math.max(0, store.getSnapshot().currentTime - offset), subscribe: (onChange) => store.subscribe(onChange) }), [store, offset]);
}
