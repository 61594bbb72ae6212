// The owner's side of the playback state for one main audio element: it reports the element's
// position (every frame while playing), its play and pause events and its length, and moves or
// starts the element when the shared state departs from it. For a long recording cut into mix
// chunks the element holds one chunk file at a time; the global position is the start of the
// chunk actually loaded plus the element's time, so a chunk change never shows a jump backwards.

import { useEffect, useRef } from "react";
import type { AudioChunkRow } from "@/api/records";
import { useAudioSyncStore } from "./audioSync";
import { buildChunkTimeline } from "./chunkTimeline";
import { useMediaPlatform } from "./mediaPlatform";

/** How far the shared playhead may be from the element before the element is moved. */
export const OWNER_SEEK_TOLERANCE_SEC = 0.25;

export interface MediaElementOwnerOptions {
  /** The file to play outside chunk mode. */
  src: string | null;
  /** Mix chunks (channel −1) of a long recording; chunk mode when there are any. */
  chunks?: AudioChunkRow[] | null;
  /** Turns a chunk's path into a loadable URL. */
  chunkUrl?: (path: string) => Promise<string>;
  /** The recording's length when the element cannot know it (chunk mode). */
  totalDuration?: number;
}

export function useMediaElementOwner(el: HTMLAudioElement | null, o: MediaElementOwnerOptions): void {
  const store = useAudioSyncStore();
  const platform = useMediaPlatform();
  const chunks = o.chunks ?? null;
  const opts = useRef(o);
  opts.current = o;

  useEffect(() => {
    if (!el) return;
    const { actions } = store;
    const timeline = buildChunkTimeline(chunks);
    const chunked = timeline.mixChunks.length > 0;
    let loadedChunk: AudioChunkRow | null = null;
    let offset = 0;
    let frame = 0;
    let live = true;
    let switching = false;
    const globalTime = () => offset + el.currentTime;

    const load = async (chunk: AudioChunkRow, local: number, play: boolean) => {
      const url = await (opts.current.chunkUrl ?? (async (p: string) => p))(chunk.filePath);
      if (!live) return;
      switching = true;
      loadedChunk = chunk;
      offset = chunk.globalStartSec;
      el.src = url;
      await new Promise<void>((resolve) => {
        const done = () => resolve();
        el.addEventListener("loadedmetadata", done, { once: true });
        el.addEventListener("error", done, { once: true });
      });
      if (!live) return;
      el.currentTime = local;
      switching = false;
      if (play) await el.play().catch(() => actions.pause("controlbar"));
    };

    if (chunked) {
      const first = timeline.mixChunks[0]!;
      void load(first, 0, false);
      if (opts.current.totalDuration) actions.registerDuration(opts.current.totalDuration);
      else actions.registerDuration(timeline.totalDurationSec);
    } else if (opts.current.src) {
      el.src = opts.current.src;
    }

    const report = () => {
      if (!switching) actions.setTimeExternal(globalTime(), "controlbar-rAF");
    };
    const tick = () => {
      if (!live) return;
      report();
      if (!el.paused) frame = platform.requestFrame(tick);
    };
    const onPlay = () => {
      actions.setPlaying(true, "controlbar");
      platform.cancelFrame(frame);
      frame = platform.requestFrame(tick);
    };
    const onPause = () => {
      if (switching) return;
      // The end of a chunk with another after it is no stop: the next chunk follows at once.
      if (chunked && el.ended && loadedChunk && timeline.getNextChunk(-1, loadedChunk.chunkIndex)) return report();
      report();
      actions.setPlaying(false, "controlbar");
    };
    const onMeta = () => {
      if (!chunked) actions.registerDuration(el.duration);
    };
    const onEnded = () => {
      if (!chunked || !loadedChunk) return;
      const next = timeline.getNextChunk(-1, loadedChunk.chunkIndex);
      if (next) void load(next, 0, true);
      else actions.setPlaying(false, "controlbar");
    };
    el.addEventListener("play", onPlay);
    el.addEventListener("pause", onPause);
    el.addEventListener("loadedmetadata", onMeta);
    el.addEventListener("ended", onEnded);

    // The shared state leads: a seek elsewhere moves the element; the play flag starts or stops it.
    let lastPlaying = store.getSnapshot().isPlaying;
    const follow = () => {
      const { currentTime, isPlaying } = store.getSnapshot();
      if (!switching && Math.abs(currentTime - globalTime()) > OWNER_SEEK_TOLERANCE_SEC) {
        if (chunked) {
          const at = timeline.getMixChunkAt(currentTime);
          if (at && at.chunk !== loadedChunk) void load(at.chunk, at.localTime, !el.paused || isPlaying);
          else if (at) el.currentTime = at.localTime;
        } else {
          el.currentTime = Math.max(0, currentTime);
        }
      }
      if (isPlaying !== lastPlaying) {
        lastPlaying = isPlaying;
        if (isPlaying && el.paused) el.play().catch(() => actions.pause("controlbar"));
        else if (!isPlaying && !el.paused) el.pause();
      }
    };
    const unsubscribe = store.subscribe(follow);

    return () => {
      live = false;
      unsubscribe();
      platform.cancelFrame(frame);
      el.removeEventListener("play", onPlay);
      el.removeEventListener("pause", onPause);
      el.removeEventListener("loadedmetadata", onMeta);
      el.removeEventListener("ended", onEnded);
    };
  }, [el, store, platform, chunks, o.src]);
}
