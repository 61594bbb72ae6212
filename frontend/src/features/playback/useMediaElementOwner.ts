// The owner's side of the playback state for one main audio element: it reports the element's
// position (every frame while playing), its play and pause events and its length, and moves or
// starts the element when the shared state departs from it. For a long recording cut into mix
// chunks the element holds one chunk file at a time; the global position is the start of the
// chunk actually loaded plus the element's time, so a chunk change never shows a jump backwards.
// Chunks that arrive while the whole file plays take over at the playhead, playing on.

import { useEffect, useRef } from "react";
import { useFileUrls } from "@/api/NativeContext";
import type { AudioChunkRow } from "@/api/records";
import { useAudioSyncStore } from "./audioSync";
import { aheadUrls, buildChunkTimeline, chunkEndStep } from "./chunkTimeline";
import { heardTime, whenHeard } from "./mediaGraph";
import { useMediaPlatform } from "./mediaPlatform";
import { isLoading, placeable, placeInSource, startWhenPlaced } from "./sourcePlacement";

/** How far the shared playhead may be from the element before the element is moved. */
export const OWNER_SEEK_TOLERANCE_SEC = 0.25;

export interface MediaElementOwnerOptions {
  /** The file to play outside chunk mode. */
  src: string | null;
  /** Mix chunks (channel −1) of a long recording; chunk mode when there are any. */
  chunks?: AudioChunkRow[] | null;
  /** Chunks are still being asked for: the whole file is loaded only once playing is asked for
   *  meanwhile, so a recording whose chunks come in time never buffers the whole file. */
  chunksPending?: boolean;
  /** Turns a chunk's path into a loadable URL (the file server's, by default). */
  chunkUrl?: (path: string) => Promise<string>;
  /** The recording's length when the element cannot know it (chunk mode). */
  totalDuration?: number;
}

/** Resolves at the element's next `event`, or at an error. */
function settled(el: HTMLAudioElement, event: "loadedmetadata" | "seeked"): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      el.removeEventListener(event, done);
      el.removeEventListener("error", done);
      resolve();
    };
    el.addEventListener(event, done);
    el.addEventListener("error", done);
  });
}

export function useMediaElementOwner(el: HTMLAudioElement | null, o: MediaElementOwnerOptions): void {
  const store = useAudioSyncStore();
  const platform = useMediaPlatform();
  const files = useFileUrls();
  const chunks = o.chunks ?? null;
  const pending = !!o.chunksPending;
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
    let loads = 0;
    const urlOf = aheadUrls((path) => (opts.current.chunkUrl ?? files.filePathToUrl)(path));
    // What is heard: an element routed into an audio graph reads about a second ahead of it.
    const globalTime = () => offset + heardTime(el);
    // A play cut short by a new source (a chunk that came) is no refusal: the playing goes on.
    const refused = (e: unknown) => {
      if ((e as { name?: string } | null)?.name !== "AbortError") actions.pause("controlbar");
    };

    // Loads a chunk at a local time, or (no chunk) the whole file where the playhead stands; a
    // newer load (a second seek before the first chunk came) supersedes it, and whatever the
    // shared state asked for meanwhile is applied at the end.
    const load = async (chunk: AudioChunkRow | null, local: number) => {
      const mine = ++loads;
      switching = true;
      loadedChunk = chunk;
      offset = chunk?.globalStartSec ?? 0;
      const url = chunk ? await urlOf(chunk.filePath).catch(() => null) : opts.current.src;
      if (!live || mine !== loads) return;
      if (!url) {
        switching = false;
        actions.pause("controlbar");
        return;
      }
      // A new source resets the rate to the default one; the listener's speed stays.
      const rate = el.playbackRate;
      el.src = url;
      // The place is set once the source's length is known: a jump asked for before is dropped
      // by the web view, and the file would play from its start.
      await settled(el, "loadedmetadata");
      if (!live || mine !== loads) return;
      el.playbackRate = rate;
      // Where the playhead stands now: it may have moved within this chunk while it came.
      const { currentTime } = store.getSnapshot();
      const now = chunk ? timeline.getMixChunkAt(currentTime) : null;
      const target = chunk ? (now && now.chunk === chunk ? now.localTime : local) : Math.max(0, currentTime);
      if (target > 0) {
        // Played only once the jump is done, so the first sound comes from the right place.
        const jumped = settled(el, "seeked");
        el.currentTime = target;
        await jumped;
        if (!live || mine !== loads) return;
      }
      switching = false;
      const next = chunk && timeline.getNextChunk(-1, chunk.chunkIndex);
      if (next) void urlOf(next.filePath).catch(() => {});
      // Plays when the state says so now: a pause pressed while the chunk came is kept.
      if (store.getSnapshot().isPlaying) await el.play().catch(refused);
      if (live && mine === loads) follow();
    };

    if (chunked) {
      // Starts where the playhead stands (a remount, or chunks that came after a seek).
      const at = timeline.getMixChunkAt(store.getSnapshot().currentTime) ?? { chunk: timeline.mixChunks[0]!, localTime: 0 };
      void load(at.chunk, at.localTime);
      actions.registerDuration(opts.current.totalDuration || timeline.totalDurationSec);
    }
    const wholeFile = () => {
      // The same file again (chunks asked for and none given) keeps playing where it is.
      if (!opts.current.src || el.src === opts.current.src || switching) return;
      // From a place into it (a seek made while the chunks were asked for): loaded, then moved.
      if (store.getSnapshot().currentTime > OWNER_SEEK_TOLERANCE_SEC) void load(null, 0);
      else el.src = opts.current.src;
    };

    // A source still loading reads 0: not the playhead's place, which it takes once loaded.
    const report = () => {
      if (!switching && placeable(el)) actions.setTimeExternal(globalTime(), "controlbar-rAF");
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
      // The whole file set straight: a seek made while it loaded was dropped by the web view. (A
      // chunk's load places it itself.)
      const to = switching ? null : placeInSource(store.getSnapshot().currentTime - offset, el.currentTime, el.duration);
      if (to !== null) el.currentTime = to;
    };
    // A start asked for while the source loads waits until it is loaded and placed.
    let cancelStart = () => {};
    const start = () => {
      cancelStart();
      if (!isLoading(el)) return void el.play().catch(refused);
      cancelStart = startWhenPlaced(el, () => store.getSnapshot().isPlaying && el.paused && el.play().catch(refused), () => actions.pause("controlbar"));
    };
    let tail = () => {};
    const onEnded = () => {
      // A report at the chunk's very end may have moved on to the next chunk already.
      if (!chunked || !loadedChunk || switching) return;
      // The chunk's last second is still to be heard; a new source now would cut it.
      const ended = loadedChunk;
      const mine = loads;
      const endedAt = el.currentTime;
      tail();
      tail = whenHeard(el, platform, () => {
        if (!live) return;
        const step = chunkEndStep(timeline, { ended, superseded: mine !== loads || switching, stillEnded: el.ended, endedAt, now: el.currentTime });
        if (step.kind === "playOn") {
          // Moved within the chunk meanwhile (so no longer ended: a play() of an ended element
          // would start it over).
          if (store.getSnapshot().isPlaying && el.paused) el.play().catch(refused);
        } else if (step.kind === "stop") {
          actions.setPlaying(false, "controlbar");
        } else if (step.kind === "next") {
          void load(step.chunk, 0);
          // The playhead's last report lies short of the ended chunk's end: it moves on too, or
          // it reads as a seek back into the chunk just ended.
          actions.setTimeExternal(step.playhead, "controlbar");
        }
      }, report);
    };
    el.addEventListener("play", onPlay);
    el.addEventListener("pause", onPause);
    el.addEventListener("loadedmetadata", onMeta);
    el.addEventListener("ended", onEnded);

    // The shared state leads: a seek elsewhere moves the element; the play flag starts or stops it.
    // A chunk's load plays by the state when it is done; the whole file is started by the first
    // follow below, also for a Play pressed before this element was taken (its address on its way).
    let lastPlaying = chunked ? store.getSnapshot().isPlaying : false;
    const follow = () => {
      const { currentTime, isPlaying } = store.getSnapshot();
      if (chunked) {
        const at = timeline.getMixChunkAt(currentTime);
        if (at && at.chunk !== loadedChunk) {
          // Also while another chunk is loading: the newest seek wins.
          lastPlaying = isPlaying;
          void load(at.chunk, at.localTime);
          return;
        }
        if (!switching && at && Math.abs(currentTime - globalTime()) > OWNER_SEEK_TOLERANCE_SEC) el.currentTime = at.localTime;
      } else {
        // Waiting for chunks: nothing is loaded until playing is asked for.
        if (pending && !isPlaying && !el.getAttribute("src")) return;
        wholeFile();
        if (!switching && Math.abs(currentTime - globalTime()) > OWNER_SEEK_TOLERANCE_SEC) el.currentTime = Math.max(0, currentTime);
      }
      if (isPlaying !== lastPlaying) {
        lastPlaying = isPlaying;
        if (switching) return; // the load plays or not by the state when it is done
        if (isPlaying && el.paused) start();
        else if (!isPlaying && !el.paused) el.pause();
      }
    };
    const unsubscribe = store.subscribe(follow);
    if (!chunked) follow();

    return () => {
      live = false;
      unsubscribe();
      tail();
      cancelStart();
      platform.cancelFrame(frame);
      el.removeEventListener("play", onPlay);
      el.removeEventListener("pause", onPause);
      el.removeEventListener("loadedmetadata", onMeta);
      el.removeEventListener("ended", onEnded);
    };
  }, [el, store, platform, files, chunks, pending, o.src]);
}
