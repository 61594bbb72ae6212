// Split recordings: one streamed element per channel file, made one after the other, kept in step
// with the main element (starts, stops, jumps, rate) and, for long recordings, moved to the chunk
// file of the playhead. The list's on/off and volume reach the elements whenever it changes.

import { useEffect, useState, type RefObject } from "react";
import { useFileUrls } from "@/api/NativeContext";
import { inputActivity } from "@/shared/keyboard/inputActivity";
import type { AudioSyncStore } from "../audioSync";
import type { ChunkTimeline } from "../chunkTimeline";
import { heardTime } from "../mediaGraph";
import { releaseElement, useMediaPlatform } from "../mediaPlatform";
import { clamp01, type ChannelMode, type ChannelRig } from "./channelRig";
import type { ChannelConfigEntry } from "../channelConfig";

export const CHUNK_DRIFT_SEC = 0.15;

/** Makes the elements; returns the load failures per channel and a count that moves with each new set. */
export function useChannelElements(
  mode: ChannelMode,
  pathsKey: string,
  transcriptId: string | null,
  rig: ChannelRig,
  onFailed: RefObject<((index: number, message: string) => void) | undefined>,
): { failed: Record<number, string>; version: number } {
  const files = useFileUrls();
  const platform = useMediaPlatform();
  const [failed, setFailed] = useState<Record<number, string>>({});
  const [version, setVersion] = useState(0);
  const { elements, heldChunk } = rig;

  useEffect(() => {
    if (mode !== "multi") return;
    let superseded = false;
    const made = new Map<number, HTMLAudioElement>();
    const paths = JSON.parse(pathsKey) as string[];
    setFailed({});
    void (async () => {
      for (let index = 0; index < paths.length; index++) {
        const path = paths[index]!;
        try {
          const url = path.trim() ? await files.filePathToUrl(path) : "";
          if (superseded) break;
          if (!url) {
            console.warn(`[MultiChannel] no playable URL for channel ${index}`, { path });
            continue;
          }
          const el = platform.createAudio();
          el.preload = "auto";
          const entry = rig.list.current.find((e) => e.index === index);
          el.volume = clamp01(entry?.volume);
          el.addEventListener("error", () => {
            console.error(`Failed to load channel ${index}:`, el.error?.message ?? `media error ${el.error?.code ?? ""}`);
            setFailed((f) => ({ ...f, [index]: `Failed to load channel ${index + 1}` }));
            onFailed.current?.(index, `Failed to load channel ${index + 1}`);
          });
          el.src = url;
          made.set(index, el);
        } catch (e) {
          console.error(`Failed to load channel ${index}:`, e);
        }
      }
      if (superseded) {
        made.forEach(releaseElement);
        return;
      }
      elements.current = made;
      heldChunk.current = new Map();
      setVersion((v) => v + 1);
    })();
    return () => {
      superseded = true;
      made.forEach(releaseElement);
      elements.current = new Map();
      heldChunk.current = new Map();
    };
  }, [mode, pathsKey, transcriptId, files, platform, rig, elements, heldChunk, onFailed]);

  // Release everything on unmount.
  useEffect(
    () => () => {
      elements.current.forEach(releaseElement);
      elements.current = new Map();
    },
    [elements],
  );
  return { failed, version };
}

/** The list's on/off and volume, applied to the channel elements whenever it changes. */
export function applyListToElements(list: readonly ChannelConfigEntry[], rig: ChannelRig, main: HTMLAudioElement | null, chunkMode: boolean): void {
  for (const e of list) {
    const el = rig.elements.current.get(e.index);
    if (!el) continue;
    el.volume = clamp01(e.volume);
    if (!e.enabled) {
      if (!el.paused) el.pause();
    } else if (main && !main.paused && el.paused) {
      if (!chunkMode) el.currentTime = heardTime(main);
      el.playbackRate = main.playbackRate;
      el.play().catch((err: unknown) => console.warn("Channel play failed:", err));
    }
  }
}

/** Long recordings: each enabled channel element holds the chunk file of the playhead. A new
 *  file is given to one element per animation frame, at the playhead of that frame: each change
 *  of source takes the page several milliseconds, and four at once made the frame of a jump long.
 *  A change due just after a key waits a few frames for quiet (at most a quarter second). */
export function useChunkFollowing(o: {
  active: boolean;
  timeline: ChunkTimeline;
  rig: ChannelRig;
  version: number;
  store: AudioSyncStore;
  audioRef: RefObject<HTMLAudioElement | null>;
}): void {
  const files = useFileUrls();
  const platform = useMediaPlatform();
  const { active, timeline, rig, version, store, audioRef } = o;
  useEffect(() => {
    if (!active) return;
    inputActivity.watch();
    let last = Number.NaN;
    let live = true;
    // Each with the time it became due: one waiting for a quiet frame goes at its limit anyway.
    const switches = new Map<number, { run: () => void; due: number }>();
    // Channels whose new file is on its way: their element still holds the old one.
    const waiting = new Set<number>();
    let frame = 0;
    const nextSwitch = () => {
      frame = 0;
      const [index, next] = switches.entries().next().value ?? [];
      if (index === undefined || !next) return;
      // Not in the frames of a key just pressed: the new source would make its paint late.
      if (inputActivity.shouldYield(next.due)) {
        frame = platform.requestFrame(nextSwitch);
        return;
      }
      switches.delete(index);
      next.run();
      if (switches.size > 0) frame = platform.requestFrame(nextSwitch);
    };
    const switchLater = (index: number, run: () => void) => {
      switches.set(index, { run, due: inputActivity.now() });
      if (!frame) frame = platform.requestFrame(nextSwitch);
    };
    const follow = () => {
      const t = store.getSnapshot().currentTime;
      if (t === last) return;
      last = t;
      for (const e of rig.list.current) {
        const el = rig.elements.current.get(e.index);
        if (!el || !e.enabled) continue;
        const c = timeline.getChunkAt(t, e.index);
        if (!c) continue;
        if (rig.heldChunk.current.get(e.index) !== c.chunkIndex) {
          rig.heldChunk.current.set(e.index, c.chunkIndex);
          switches.delete(e.index);
          waiting.add(e.index);
          void files
            .filePathToUrl(c.chunk.filePath)
            .then((url) =>
              switchLater(e.index, () => {
                // A later move of the playhead to another chunk has its own switch.
                if (!live || rig.heldChunk.current.get(e.index) !== c.chunkIndex) return;
                waiting.delete(e.index);
                const now = timeline.getChunkAt(store.getSnapshot().currentTime, e.index);
                const at = now && now.chunkIndex === c.chunkIndex ? now.localTime : c.localTime;
                // Back to the file it holds (the playhead left and came back): only its place.
                if (el.src === url) {
                  if (Math.abs(el.currentTime - at) > CHUNK_DRIFT_SEC) el.currentTime = at;
                  return;
                }
                el.src = url;
                el.currentTime = at;
                const m = audioRef.current;
                if (m && !m.paused) el.play().catch(() => {});
              }),
            )
            .catch(() => {
              // tried again on the next move of the playhead
              rig.heldChunk.current.delete(e.index);
              waiting.delete(e.index);
            });
        } else if (!waiting.has(e.index) && Math.abs(el.currentTime - c.localTime) > CHUNK_DRIFT_SEC) {
          el.currentTime = c.localTime;
        }
      }
    };
    follow();
    const unsubscribe = store.subscribe(follow);
    return () => {
      live = false;
      unsubscribe();
      platform.cancelFrame(frame);
    };
  }, [active, timeline, version, store, files, audioRef, rig, platform]);
}
